#pragma once
// The print configuration dialog ("高级设置"): basic print settings, the head
// ink order, head types, the UV lamp page, head sockets, head X offsets,
// ink-group Y offsets, the data format of the print mode, and one page per
// panel plug-in listed in "plugins.json".
//
// Most controls are bound to parameters, so an edit changes its parameter at
// once. The dialog remembers each edited parameter's value from before its
// first edit, per group, so the operator can undo; a save sends the
// parameter blocks to the boards. The main window owns one instance for its
// whole life and runs it modally. GUI thread only.
#include "EkParam.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class EkParamBox;
class PanelHostLoader;
class QDoubleMatrixModel;
class QIntMatrixModel;
class QTimer;
class Ui_modConfigDialog;
class UvLampDialog;

class modConfigDialog : public QDialog {
    Q_OBJECT

public:
    explicit modConfigDialog(QWidget* parent = nullptr);
    // Takes the plug-in pages out (they belong to their plug-ins) and
    // unloads the plug-ins before the form goes.
    ~modConfigDialog() override;

    // Shows, hides, enables and corrects the basic page's controls from the
    // current parameter values. The main window calls it before each run.
    void RefreshConfigWidgets();
    // Forgets every pending edit (after the parameters were replaced from
    // outside: a configuration import or a parameter database load).
    void ClearPendingChanges();
    // After the parameters were replaced from outside (a configuration
    // import or a parameter database load), before ClearPendingChanges: the
    // alignment values in memory are those of the resolution loaded with
    // them. Writes the console's file for every setting it keeps; when the
    // file refuses, puts them back as it holds them, swaps in the alignment
    // values of the resolution put back (sending them with `send`), and
    // `told` says so.
    bool KeepImported(bool send, QString* told);

    // For the end of the program, while the application object still
    // exists: takes the plug-in pages out as the destructor does, then
    // deletes the panels' root objects, and with them their widgets. The
    // plug-in host keeps no loader for them, so Qt would delete them only
    // when it unloads their libraries at the very end of the process, after
    // the application object, where a widget going away can no longer stop
    // or start its timers. A panel deleted here does not come back in this
    // process: its library stays loaded.
    void ReleasePlugins();

signals:
    void xDpiChanged();
    void configChanged();

private slots:
    void on_EkParamsValueChangedAdv(EkParam* Sender, EkVariant oldParamVal);
    void on_EkParamsValueChangedAlign(EkParam* Sender, EkVariant oldParamVal);
    void on_headColorInkGroupOrderBtn_clicked();
    void on_boardHeadsBtn_clicked();
    // The form has no save button for the board head order: reached by
    // invocation only, so it carries no name that the form would look up.
    void saveBoardHeadOrder();
    void on_formatSettingBtn_clicked();
    void on_headXOffsetBtn_clicked();
    void on_inkGroupYOffsetBtn_clicked();
    void onPluginWidgetAdd(QWidget* widget);
    void on_headColorInkGroupOrderUndoBtn_clicked();
    void on_headXOffsetUndoBtn_clicked();
    void on_EkParamsValueChangedParaSettings(EkParam* Sender, EkVariant oldParamVal);
    void on_undoBtn_clicked();
    void on_saveBtn_clicked();
    void on_advanceTableWidget_currentChanged(int index);
    void on_headTypeReadButton_clicked();
    void on_headTypeSaveButton_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // One panel plug-in named by "plugins.json".
    struct PluginEntry {
        QString file;  // library file name inside the "plugins" folder
        QString name;  // "<page position>_<panel name>"
        QString title; // page title before translation
        QWidget* widget = nullptr; // not owned: the plug-in's panel, once a page
    };
    using PendingMap = std::map<std::string, EkVariant>;

    void BindParams();
    void InitAdvancedPages();
    void ClearPageTables();
    void FillPageTables();
    // A print-mode table handed to its setter and the print mode written.
    void SavePrintModeTable(bool stored);
    void ApplyMachineVisibility(int machineType);
    // Sizes the shown window for its pages within its screen's free area
    // and moves its frame back inside that area.
    void KeepOnScreen();
    void RefreshUndoButtons();
    void RecordChange(PendingMap& pending, EkParam* sender, const EkVariant& oldValue);
    void UndoPending(const PendingMap& pending);
    // Files the alignment values under the resolution left and loads those
    // of the one chosen; false, with nothing loaded and `failure` saying why,
    // when the file could not be read or written.
    bool SwitchAlignParaResolution(QString& failure);
    // After the boards refused a save that switched the resolution: the
    // resolution `inForce` and its alignment `values` back in memory (and,
    // when the alignment block had gone out, on the boards). Returns what
    // the operator is told besides the refusal: empty, or which differ.
    QString PutBackResolution(int inForce, const std::vector<QVariant>& values, bool sent);
    // A kept setting that one of the dialog's pages edits (the basic and
    // head-type pages, the UV lamp page).
    bool Edits(const std::string& uid) const;
    // When the resolution shown is not the one whose alignment values are
    // in memory, swaps its values in, and with `send` sends them. Returns
    // what the operator is told when they could not be: empty, or which of
    // memory, file and boards differ.
    QString SettleResolution(bool send);
    // The result of a send, a read or a save, in a box titled by its kind.
    void Inform(bool succeeded, const QString& text);

    // While the dialog is shown, its own pages follow the job gate: locked
    // while a job runs (one can start while the dialog is open: a RIP
    // stream), since their editors change the parameters at once.
    void FollowJobState();

    void SetupPlugins();
    void InitPluginsConfig();
    void LoadPlugins();
    void RemovePluginPages();
    static QString PluginPath(const QString& file);

    static void OnAdvChanged(void* receiver, EkParam* sender, EkVariant oldValue);
    static void OnAlignChanged(void* receiver, EkParam* sender, EkVariant oldValue);
    static void OnParaChanged(void* receiver, EkParam* sender, EkVariant oldValue);

    Ui_modConfigDialog* ui;
    UvLampDialog* m_uvLampPage = nullptr;
    PanelHostLoader* m_pluginLoader;
    QMap<QString, PluginEntry> m_plugins;
    QTimer* m_jobWatch = nullptr;
    // The pages the job lock disabled, to be enabled again after the job.
    QList<QPointer<QWidget>> m_jobLockedPages;

    std::shared_ptr<EkParamBox> m_advBox;
    std::shared_ptr<EkParamBox> m_alignBox;
    std::shared_ptr<EkParamBox> m_paraBox;

    PendingMap m_alignPending;
    PendingMap m_advPending;
    PendingMap m_paraPending;

    QPointer<QIntMatrixModel> m_boardHeadsModel;
    QPointer<QIntMatrixModel> m_boardHeadOrderModel;
    QPointer<QIntMatrixModel> m_formatSettingModel;
    QPointer<QDoubleMatrixModel> m_inkGroupYOffsetModel;
};
