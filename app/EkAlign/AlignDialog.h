#pragma once
// The calibration page: prints the alignment test patterns of the current
// print mode and takes the operator's measured corrections back into the
// alignment parameters, which it sends to the boards. The main window builds
// one page, keeps it for the life of the program and shows it as one of its
// pages; everything here runs on the GUI thread.
#include "EkParam.h"

#include <QByteArray>
#include <QDialog>
#include <QPointer>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class EkParamBox;
class EkPattern;
class QIntMatrixModel;
class QKeyEvent;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QString;
class QTableView;
class QWidget;
class Ui_AlignDialog;

// Editors that must not be changed by accident (the reference head's spacing
// editors): disabled while locked. The page locks it on every refresh and
// after each spacing save; only the unlock shortcut (AlignDialog's
// keyPressEvent) opens it. One lock serves the program; a page's
// constructor makes it anew.
class AlignEditLock {
public:
    // The program's lock; null until a page made it.
    static AlignEditLock* Instance();
    // A fresh, locked and empty lock in place of the previous one.
    static AlignEditLock* Reset();

    // A null widget or one already held is ignored; a new one is enabled
    // exactly when the lock is open.
    void Add(QWidget* widget);
    void LockAll();
    // Open when locked, locked when open; every held widget follows.
    void Toggle();

    bool IsLocked() const { return m_locked; }
    bool Contains(QWidget* widget) const;

private:
    void Apply();

    // Guarded: a page may go before the lock that holds its editors.
    std::vector<QPointer<QWidget>> m_widgets;
    bool m_locked = true;
};

class AlignDialog : public QDialog {
    Q_OBJECT

public:
    explicit AlignDialog(QWidget* parent = nullptr);
    ~AlignDialog() override;

    // Rebuilds the head choices, the spacing editors, the step values and
    // the correction tables from the parameters and the print settings.
    void Refresh();

    // Shows the active bidirectional and step values and, when a paper type
    // switch left alignment changes waiting, sends them once.
    void RefreshStepValues();

    // For each head, how many heads lie to its left within 0.3 head heights
    // of its Y position (the nozzle test's padding counts).
    std::vector<int> GetHeadPaddingCount();

    // The first head with the smallest ink-group Y offset; the other heads'
    // spacing is measured against it.
    static int GetReferenceHead();

    // Sets "HeadYSpacingMM" of the pattern to the Y distance between the two
    // heads; false when either head has no Y offset.
    bool SetHeadYSpacing(EkPattern& pattern, int referenceHead, int head);

    // The two-head colour map: head a prints the pattern's channels of head
    // c, head b those of head d, heads c and d print nothing else.
    static void MapPatternHeads(std::map<int, int>& colorMap, int a, int b, int c, int d);

    // Change handler of the page's parameter box.
    static void onAlignParamChanged(void* receiver, EkParam* sender, EkVariant oldValue);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    // Test patterns.
    void on_pushButton_NozzlesTest_clicked();
    void on_pushButton_StepAlign_clicked();
    void on_pushButton_FineStepAlign_clicked();
    void on_pushButton_HoriSpacingL_clicked();
    void on_pushButton_HoriSpacingR_clicked();
    void on_pushButton_BidAlign_clicked();
    void on_pushButton_ChanAlignL_clicked();
    void on_pushButton_ChanAlignR_clicked();
    void on_pushButton_VertSpacingAlign_clicked();
    void on_pushButton_VertCoverDots_clicked();
    void on_pushButton_MechanismAlign_clicked();
    void on_pushButton_HorizontalLineAlign_clicked();
    void on_pushButton_Interpolation_clicked();
    // Connected in code to each pattern button, which is built at run time.
    void onPatternButtonClicked();

    // Corrections and saving.
    void on_saveTwayBrn_clicked();
    void on_saveStepBtn_clicked();
    void on_saveVbtn_clicked();
    void on_saveHBtn_clicked();
    void on_headChanXAlignL_to_RBtn_clicked();
    void on_saveCutColorBtn_clicked();
    void on_calcStepBtn_clicked();
    void on_calcStepFineBtn_clicked();
    void on_cbFlatbedSerial_currentIndexChanged(int index);
    void on_tabWidget_currentChanged(int index);

private:
    void RefreshFlatbedChoice();
    void RefreshPaperType();
    void RefreshMaskedNozzles();
    void RefreshPatternButtons();
    void RefreshHoriEditors(int headCount, int referenceHead);
    void RefreshVertEditors(int headCount, int referenceHead);
    bool RefreshColorRegistration(int headCount);
    void RefreshHeadChoices(int headCount, int referenceHead);
    void RefreshSpacingPages(int headCount);
    // Puts a new model over the table, with an integer editor, on the view
    // and lets the one it replaces go.
    void ReplaceTableModel(QTableView* view, QIntMatrixModel** slot, std::vector<std::vector<int>>* table,
                           const QString& columnHeader);

    // Prints one pattern; the print engine reports its own failures.
    void PrintPattern(EkPattern& pattern, unsigned int number, unsigned char flatbed);
    void PrintOneHeadPattern(unsigned int number, int headChoice, unsigned char flatbed);
    void PrintSpacingPattern(unsigned int number, int headChoice);
    unsigned char ChosenFlatbed() const;

    // Writes the alignment parameters of a box to its board.
    static bool WriteAlignParams(int box);
    // Writes the current box's alignment values once and answers, for a
    // save that changed nothing.
    void SaveUnchanged();
    void ReadFlatbed(int index);
    void OnParamChanged(EkParam* sender, const EkVariant& oldValue);
    // The paper type and the cover dots are the operator's edits that a
    // running job reads: refused then, with the shown value put back. True
    // when this change was refused (or is the putting back).
    bool RefuseEditUnderJob(EkParam* sender, const EkVariant& oldValue);

    Ui_AlignDialog* ui;
    std::shared_ptr<EkParamBox> m_paramBox;

    // Horizontal spacing editors by side key (0 left, 8 right), then head.
    std::map<int, std::map<int, QSpinBox*>> m_horiSpinBoxes;
    std::map<int, std::map<int, std::vector<QWidget*>>> m_horiRows;
    // Vertical spacing editors by head.
    std::vector<QSpinBox*> m_vertSpinBoxes;
    std::vector<std::vector<QWidget*>> m_vertRows;

    // The pattern buttons by their text (UTF-8), one for each text.
    std::map<QByteArray, QPushButton*> m_patternButtons;

    QIntMatrixModel* m_maskedNozzleModel = nullptr;
    QIntMatrixModel* m_chroModelLtoR = nullptr;
    QIntMatrixModel* m_chroModelRtoL = nullptr;

    // Set by a paper type switch: the alignment changes that follow are
    // collected and sent once by RefreshStepValues.
    bool m_sendPending = false;
    // Set while a refused edit's old value is put back.
    bool m_restoring = false;
    std::set<std::string> m_pendingChanges;
};
