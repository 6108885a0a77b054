#pragma once

#include <QWidget>

// A frameless, translucent tip that shows a short text and then fades out.
class Toast : public QWidget
{
    Q_OBJECT

public:
    explicit Toast(QWidget* parent = nullptr);
    ~Toast() override;

    void SetText(const QString& text);

    // Shows the tip now and starts a one-second fade after ms milliseconds;
    // the tip closes when the fade ends.
    void ShowFor(int ms);

    // A new tip, centred across the primary screen at 60 % of its height,
    // shown for ms milliseconds; it deletes itself after its fade.
    static void ShowTip(const QString& text, int ms, QWidget* parent = nullptr);
    // The same at 40 % of the screen height, shown for two seconds.
    static void ShowTipUpper(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void showNew(const QString& text, int ms, double heightFactor, QWidget* parent);
};
