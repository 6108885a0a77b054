#pragma once
// The broken-nozzle editor: per head and channel, the nozzle lines (from 1)
// that no longer fire, kept in "json/para.json" for the print engine, and
// the check pattern of one head. The calibration page shows it as its last
// tab. GUI thread only.
#include <QWidget>

#include <vector>

class QPlainTextEdit;
class QShowEvent;
class Ui_brokenPinsDlg;

class brokenPinsDlg : public QWidget {
    Q_OBJECT

public:
    explicit brokenPinsDlg(QWidget* parent = nullptr);
    ~brokenPinsDlg() override;

protected:
    // Rebuilds the head choice and shows the first head; text typed and not
    // saved is dropped.
    void showEvent(QShowEvent* event) override;

private slots:
    // Connected in code to the head choice; a name of the form
    // on_<object>_<signal> would be looked up among the form's objects.
    void onHeadChoiceChanged(int index);
    void on_btnSave_clicked();
    void on_btnPrintPatternBrokenPinsH1_clicked();

private:
    Ui_brokenPinsDlg* ui;
    // The channel fields C1 to C4: field i shows channel i.
    std::vector<QPlainTextEdit*> m_channels;
};
