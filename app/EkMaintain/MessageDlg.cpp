/*
 * Shows one message in a frameless window and does the title bar's work itself. A left press in
 * the title band records where pointer and window stood, each move places the window relative to
 * that record, and the release ends the drag.
 */
#include "MessageDlg.h"
#include "ui_MessageDlg.h"

#include <QMouseEvent>

MessageDlg::MessageDlg(const QByteArray& text, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_MessageDlg)
{
    ui->setupUi(this);
    ui->messageLabel->setText(QString::fromUtf8(text));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

MessageDlg::~MessageDlg()
{
    delete ui;
}

bool MessageDlg::InTitleBar(const QMouseEvent* event) const
{
    // Only the height counts, measured in the dialog's own coordinates.
    return event->pos().y() < ui->titlebarWidget->height();
}

void MessageDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = InTitleBar(event);
        if (m_dragging) {
            m_pressGlobalPos = event->globalPos();
            m_pressWindowPos = frameGeometry().topLeft();
        }
    }
    QDialog::mousePressEvent(event);
}

void MessageDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void MessageDlg::mouseMoveEvent(QMouseEvent* event)
{
    // The offset is taken from the press, not the last move, so rounding cannot build up: window
    // at (100,100), pointer from (300,110) to (320,115), gives (120,105).
    if (m_dragging && InTitleBar(event) && (event->buttons() & Qt::LeftButton))
        move(m_pressWindowPos + (event->globalPos() - m_pressGlobalPos));
    QDialog::mouseMoveEvent(event);
}

void MessageDlg::on_closeBtn_clicked()
{
    reject();
}

void MessageDlg::on_OKBtn_clicked()
{
    accept();
}

void MessageDlg::on_CancelBtn_clicked()
{
    reject();
}
