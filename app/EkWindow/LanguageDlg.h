#pragma once

#include <QDialog>
#include <QPoint>

namespace Ui {
class LanguageDlg;
}

// The small frameless dialog that asks for the user-interface language and
// stores the answer in "language.ini" of the working folder (section
// "Config", key "Language": 0 Simplified Chinese, 1 English, 2 Traditional
// Chinese; anything else means "ask at the next start").
class LanguageDlg : public QDialog
{
    Q_OBJECT

public:
    explicit LanguageDlg(QWidget* parent = nullptr);
    ~LanguageDlg() override;

    // 0, 1 or 2 as stored; 3 for a missing file or key and any other value.
    static int ReadLanguage();
    // False, with a warning in the log, when the file could not be written.
    static bool WriteLanguage(int value);
    static bool SaveLanguage(bool english);
    // Posts a warning box, in the console's language, that the choice made
    // at this start could not be stored.
    static void TellChoiceNotStored();

    // The item chosen: 0 Simplified Chinese, 1 English.
    int Choice() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_minBtn_clicked();
    void on_closeBtn_clicked();
    void on_OKBtn_clicked();

private:
    bool inTitleBar(const QMouseEvent* event) const;

    Ui::LanguageDlg* ui;
    QPoint m_pressGlobalPos;
    QPoint m_pressFramePos;
    // Only a drag that started on the title bar moves the window; without it
    // a press below the bar and a move onto it would jump the window to the
    // corner of an earlier press.
    bool m_dragging = false;
};
