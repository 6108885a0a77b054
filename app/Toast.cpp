#include "Toast.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kFadeMs = 1000;
}

Toast::Toast(QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    auto* layout = new QVBoxLayout;
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("labelText"));
    label->setStyleSheet(QStringLiteral(
        "background-color: rgba(105,105,105,0.80);border-radius: 16px;color: #FFFFFF;"
        "font-family: microsoft yahei;font-size: 30px;padding-left:25px;padding-right:25px;"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    setLayout(layout);
}

Toast::~Toast() = default;

void Toast::SetText(const QString& text)
{
    if (auto* label = findChild<QLabel*>(QStringLiteral("labelText")))
        label->setText(text);
}

void Toast::ShowFor(int ms)
{
    show();
    // The tip is the timer's context: a tip deleted before the fade starts
    // cancels it.
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this] {
        auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(kFadeMs);
        fade->setStartValue(1);
        fade->setEndValue(0);
        // A faded tip is invisible but would still cover what lies beneath it
        // and live on until its parent goes; close it instead.
        connect(fade, &QPropertyAnimation::finished, this, &QWidget::close);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void Toast::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 0));
    painter.drawRect(rect());
}

void Toast::ShowTip(const QString& text, int ms, QWidget* parent)
{
    showNew(text, ms, 0.6, parent);
}

void Toast::ShowTipUpper(const QString& text, QWidget* parent)
{
    showNew(text, 2000, 0.4, parent);
}

void Toast::showNew(const QString& text, int ms, double heightFactor, QWidget* parent)
{
    auto* tip = new Toast(parent);
    // Nobody keeps a pointer to a tip made here, so it goes when it closes.
    tip->setAttribute(Qt::WA_DeleteOnClose);
    tip->setWindowFlags(tip->windowFlags() | Qt::WindowStaysOnTopHint);
    tip->SetText(text);
    tip->adjustSize();

    QSize screen;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->size();
    tip->move((screen.width() - tip->width()) / 2, static_cast<int>(screen.height() * heightFactor));
    tip->ShowFor(ms);
}
