#pragma once
// Editors that bind a QTableView to one array parameter (a byte-array value
// holding several elements, little-endian, row after row). They follow the
// single-widget editors' contract: Bind once, ShowValue from the parameter.
// A table refreshes itself from the parameter with layoutChanged or with no
// model signal at all, never with dataChanged, so only the operator's edits
// are written back and a write-back cannot write again.
#include "EkParam.h"
#include "EkParamWidget.h"

#include <QModelIndex>
#include <QVector>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class EkParamBox;
class QAbstractItemDelegate;
class QAbstractItemModel;
class QTableView;
class QWidget;

// What the three table editors share: kind code 5, the bound view (held
// through a guarded pointer: a window may delete it before the parameter),
// how a model is put under the view and its edits reach the editor, and for
// the editors that follow other parameters (the head count, the head
// selection) their own parameter box, with the editor as its handler.
class EkParamWidgetTable : public EkParamWidget {
    Q_OBJECT
public:
    ~EkParamWidgetTable() override;

public slots:
    // Connected to the model's dataChanged: the whole table is written back.
    virtual void on_TableView_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                          const QVector<int>& roles) = 0;

protected:
    explicit EkParamWidgetTable(QWidget* view);

    QTableView* View() const;
    // The view is still there and the parameter is attached.
    bool Ready() const;
    // The view takes the model (and the delegate, when given, parent the
    // view), the model announces its layout, and its edits are connected.
    void InstallModel(QAbstractItemModel* model, QAbstractItemDelegate* delegate);
    // Watches these parameters through the editor's own box; each change of
    // one of them calls OnWatchedChanged.
    void Watch(std::initializer_list<const char*> uids);
    virtual void OnWatchedChanged(EkParam* sender, EkVariant oldValue);

private:
    static void WatchedChanged(void* receiver, EkParam* sender, EkVariant oldValue);

    struct Base;
    std::unique_ptr<Base> b;
};

// The ink of every channel of every head: one row per head, four channels,
// each cell an ink name edited with the ink colour combo box. Rows beyond
// the board's head count are hidden.
class EkParamWidgetTableColor : public EkParamWidgetTable {
    Q_OBJECT
public:
    explicit EkParamWidgetTableColor(QWidget* view);
    ~EkParamWidgetTableColor() override;

    void ShowValue(const QVariant& value) override;
    void Bind() override;
    // Names from the bytes, then which rows show from the head count.
    void RebuildTable();

public slots:
    void on_TableView_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                  const QVector<int>& roles) override;
    void on_paramHeadSelChanged(EkParam* Sender, EkVariant oldParamVal);

protected:
    void OnWatchedChanged(EkParam* sender, EkVariant oldValue) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// One row of int32 elements, one column per head, each shown with two
// implied decimals (1234 shows as 12.34). Columns beyond the head count are
// not shown.
class EkParamWidgetTableDouble : public EkParamWidgetTable {
    Q_OBJECT
public:
    explicit EkParamWidgetTableDouble(QWidget* view);
    ~EkParamWidgetTableDouble() override;

    void ShowValue(const QVariant& value) override;
    void Bind() override;

public slots:
    void on_TableView_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                  const QVector<int>& roles) override;
    void on_paramHeadSelChanged(EkParam* Sender, EkVariant oldParamVal);

protected:
    void OnWatchedChanged(EkParam* sender, EkVariant oldValue) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A grid of row count × column count elements of the parameter's DataType:
// "int8", "int16", "int32", or "double" kept as int32 hundredths.
class EkParamWidgetTableLeftTitle : public EkParamWidgetTable {
    Q_OBJECT
public:
    explicit EkParamWidgetTableLeftTitle(QWidget* view);
    ~EkParamWidgetTableLeftTitle() override;

    void ShowValue(const QVariant& value) override;
    void Bind() override;

    // The write-back's flattening: rows × columns elements, row by row, each
    // cut to its width; a cell the table lacks gives 0.
    static std::vector<int8_t> TableToInt8Array(const std::vector<std::vector<int>>& table, int rows, int columns);
    static std::vector<int16_t> TableToInt16Array(const std::vector<std::vector<int>>& table, int rows, int columns);
    static std::vector<int32_t> TableToInt32Array(const std::vector<std::vector<int>>& table, int rows, int columns);
    // The bytes of a parameter read by uid, each sign-extended.
    static std::vector<int> GetParamInt8Array(const char* uid);

public slots:
    void on_TableView_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                  const QVector<int>& roles) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
