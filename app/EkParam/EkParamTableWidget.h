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
#include <memory>
#include <string>
#include <vector>

class QWidget;

// The ink of every channel of every head: one row per head, four channels,
// each cell an ink name edited with the ink colour combo box. Rows beyond
// the board's head count are hidden.
class EkParamWidgetTableColor : public EkParamWidget {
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
                                  const QVector<int>& roles);
    void on_paramHeadSelChanged(EkParam* Sender, EkVariant oldParamVal);

private:
    static void HeadSelChanged(void* receiver, EkParam* sender, EkVariant oldValue);
    struct Private;
    std::unique_ptr<Private> d;
};

// One row of int32 elements, one column per head, each shown with two
// implied decimals (1234 shows as 12.34). Columns beyond the head count are
// not shown.
class EkParamWidgetTableDouble : public EkParamWidget {
    Q_OBJECT
public:
    explicit EkParamWidgetTableDouble(QWidget* view);
    ~EkParamWidgetTableDouble() override;

    void ShowValue(const QVariant& value) override;
    void Bind() override;

public slots:
    void on_TableView_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                  const QVector<int>& roles);
    void on_paramHeadSelChanged(EkParam* Sender, EkVariant oldParamVal);

private:
    static void HeadSelChanged(void* receiver, EkParam* sender, EkVariant oldValue);
    struct Private;
    std::unique_ptr<Private> d;
};

// A grid of row count × column count elements of the parameter's DataType:
// "int8", "int16", "int32", or "double" kept as int32 hundredths.
class EkParamWidgetTableLeftTitle : public EkParamWidget {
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
                                  const QVector<int>& roles);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
