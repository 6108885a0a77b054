#pragma once
// The example text an empty field shows (its placeholder) in a colour of its
// own, dimmer than typed text, so that an example never reads as data.
//
// A style sheet's `color` on a field colours its placeholder as well, and Qt 5
// has no sheet property for the placeholder. So the sheet names the colour on
// the program's PlaceholderColour widget:
//
//     PlaceholderColour { qproperty-color: #8a94a6; }
//
// and the program gives it to every field (line edits, the spin boxes' and
// combo boxes' editors, text edits) when it is shown and each time the sheet
// has restyled it.
#include <QColor>
#include <QWidget>

class QApplication;

class PlaceholderColour : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)

public:
    explicit PlaceholderColour(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }

    // The colour the application's style sheet gives placeholders, invalid
    // when it names none.
    static QColor FromStyleSheet();

private:
    QColor m_color;
};

// Reads the placeholder colour from the application's style sheet (set
// before) and, when it names one, gives it to every field from then on,
// through an event filter that the application owns (deleting it ends that).
// Returns the filter, null when the sheet names no colour.
QObject* installPlaceholderColour(QApplication& app);
