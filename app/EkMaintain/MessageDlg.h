#pragma once
// A frameless confirmation box with its own title bar: exec() gives 1 for
// "是", 0 for "取消" or the close button. The title bar drags the window.
#include <QByteArray>
#include <QDialog>
#include <QPoint>

class Ui_MessageDlg;

class MessageDlg : public QDialog {
    Q_OBJECT

public:
    // text is UTF-8.
    explicit MessageDlg(const QByteArray& text, QWidget* parent = nullptr);
    ~MessageDlg() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private slots:
    void on_closeBtn_clicked();
    void on_OKBtn_clicked();
    void on_CancelBtn_clicked();

private:
    bool InTitleBar(const QMouseEvent* event) const;

    Ui_MessageDlg* ui;
    QPoint m_pressGlobalPos; // pointer at the last left press in the title bar
    QPoint m_pressWindowPos; // frame top-left at that press
    // The held button went down in the title bar: a press below it must not
    // let a later move into the band jump the window to an old press.
    bool m_dragging = false;
};
