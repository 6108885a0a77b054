#include "PlaceholderColour.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

bool ShowsAPlaceholder(const QObject* object)
{
    return qobject_cast<const QLineEdit*>(object) != nullptr || qobject_cast<const QTextEdit*>(object) != nullptr
           || qobject_cast<const QPlainTextEdit*>(object) != nullptr
           || qobject_cast<const QComboBox*>(object) != nullptr;
}

// Gives each field the colour after the sheet has styled it. The sheet sets
// the placeholder's colour whenever it polishes a field, overwriting the
// field's own palette: the colour goes in when the field is shown (its
// polish came before) and again after every change of its style sheet
// (StyleChange follows the new polish). The Polish event itself is too
// early: the widget's own handling of it polishes after the filter.
class PlaceholderTint : public QObject {
public:
    PlaceholderTint(const QColor& color, QObject* parent) : QObject(parent), m_color(color) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::StyleChange) && ShowsAPlaceholder(watched)) {
            auto* widget = static_cast<QWidget*>(watched);
            QPalette palette = widget->palette();
            if (palette.color(QPalette::Active, QPalette::PlaceholderText) != m_color
                || palette.color(QPalette::Inactive, QPalette::PlaceholderText) != m_color
                || palette.color(QPalette::Disabled, QPalette::PlaceholderText) != m_color) {
                palette.setColor(QPalette::PlaceholderText, m_color);
                widget->setPalette(palette);
            }
        }
        return false;
    }

private:
    QColor m_color;
};

} // namespace

PlaceholderColour::PlaceholderColour(QWidget* parent) : QWidget(parent) {}

QColor PlaceholderColour::FromStyleSheet()
{
    PlaceholderColour probe;
    probe.ensurePolished();
    return probe.color();
}

QObject* installPlaceholderColour(QApplication& app)
{
    const QColor color = PlaceholderColour::FromStyleSheet();
    if (!color.isValid())
        return nullptr;
    auto* tint = new PlaceholderTint(color, &app);
    app.installEventFilter(tint);
    return tint;
}
