#pragma once

// Answers a Qt file dialog as an operator does by typing its name.
//
// QFileDialog::selectFile leaves the file name field as it is while that
// field has the focus, and the field takes the focus when the dialog's window
// becomes active, which comes some time after the dialog shows: an answer
// given by selectFile after that never reached the field, accept found no
// name and did nothing, and the caller's getOpenFileName waited for ever.
// Here the names go into the field itself, the dialog's own accept checks
// them, and a dialog that is still open afterwards is rejected, so the
// caller returns and the test can say what the dialog held.
//
// The user includes Qt's widgets (the test links Qt5::Widgets).

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMetaObject>
#include <QStringList>

#include <string>

namespace testsupport {

// Empty when the dialog took `files` (each an absolute path; several names
// are given quoted, as the field takes them) and closed, or was cancelled
// because `files` is empty; otherwise what the dialog showed when it
// refused them.
inline std::string AnswerFileDialog(QFileDialog* dialog, const QStringList& files)
{
    if (files.isEmpty()) {
        dialog->reject();
        return {};
    }
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (field == nullptr) {
        dialog->reject();
        return "file dialog \"" + dialog->windowTitle().toStdString() + "\" has no file name field";
    }
    const QString folder = QFileInfo(files.first()).absolutePath();
    if (QFileInfo(folder).isDir())
        dialog->setDirectory(folder);
    QStringList typed;
    for (const QString& f : files)
        typed << (files.size() > 1 ? "\"" + f + "\"" : f);
    field->setText(typed.join(QLatin1Char(' ')));
    // The dialog's own accept (protected there): it checks the names.
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    if (!dialog->isVisible() && dialog->result() == QDialog::Accepted)
        return {};
    const std::string seen = "file dialog \"" + dialog->windowTitle().toStdString() + "\" in "
                             + dialog->directory().absolutePath().toStdString() + " did not take "
                             + typed.join(QLatin1Char(' ')).toStdString() + ": its field holds \""
                             + field->text().toStdString() + "\", selected \""
                             + dialog->selectedFiles().join(QLatin1Char(' ')).toStdString() + "\"";
    dialog->reject();
    return seen;
}

} // namespace testsupport
