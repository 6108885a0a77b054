#pragma once

// What a Qt file dialog's detail list shows of one file's date and size and
// of its date column's header: the texts their cells and the header section
// draw, as an operator reads them (a text cut short ends in "…"), and where
// the date column ends beside the list's width.
//
// The user includes Qt's widgets (the test links Qt5::Widgets).

#include "testsupport/DrawnText.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

#include <string>
#include <vector>

namespace testsupport {

struct FileDialogDateView {
    bool listed = false;                  // the file's row came in time
    std::vector<std::string> dateDrawn;   // what the file's date cell draws
    std::string dateText;                 // the date the list holds for it
    std::vector<std::string> sizeDrawn;   // what the file's size cell draws
    std::string sizeText;                 // the size the list holds for it
    std::vector<std::string> headerDrawn; // what the date column's header draws
    std::string headerText;               // the header it has
    int dateRight = 0;                    // where the date column ends in the list
    int listWidth = 0;                    // the list's visible width
};

// Shows `folder` in the open dialog's detail list and reads the row of the
// file `name` there once it is listed (the folder is read on a thread of the
// model), within `timeoutMs`.
inline FileDialogDateView LookAtFileDate(QFileDialog& dialog, const QString& folder, const QString& name,
                                         int timeoutMs = 20000)
{
    constexpr int kSizeColumn = 1; // name, size, type, date modified
    constexpr int kDateColumn = 3;
    FileDialogDateView seen;
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (tree == nullptr)
        return seen;
    dialog.setDirectory(folder);
    const QDeadlineTimer deadline(timeoutMs);
    while (!seen.listed && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QAbstractItemModel* model = tree->model();
        for (int row = 0; row < model->rowCount(tree->rootIndex()); ++row) {
            if (model->index(row, 0, tree->rootIndex()).data().toString() != name)
                continue;
            const QModelIndex date = model->index(row, kDateColumn, tree->rootIndex());
            seen.listed = true;
            seen.dateText = date.data().toString().toStdString();
            for (const auto& line : DrawnLinesIn(*tree->viewport(), tree->visualRect(date)))
                seen.dateDrawn.push_back(line.text.toStdString());
            const QModelIndex size = model->index(row, kSizeColumn, tree->rootIndex());
            seen.sizeText = size.data().toString().toStdString();
            for (const auto& line : DrawnLinesIn(*tree->viewport(), tree->visualRect(size)))
                seen.sizeDrawn.push_back(line.text.toStdString());
        }
    }
    QHeaderView* header = tree->header();
    seen.headerText = tree->model()->headerData(kDateColumn, Qt::Horizontal).toString().toStdString();
    const QRect section(header->sectionViewportPosition(kDateColumn), 0, header->sectionSize(kDateColumn),
                        header->height());
    for (const auto& line : DrawnLinesIn(*header, section))
        seen.headerDrawn.push_back(line.text.toStdString());
    seen.dateRight = header->sectionViewportPosition(kDateColumn) + header->sectionSize(kDateColumn);
    seen.listWidth = tree->viewport()->width();
    return seen;
}

} // namespace testsupport
