#pragma once
// The reasons a job is refused before its first swath, as the refusing code
// hands them to EkPrintPro::RefuseJob: the operator's text in the console's
// language under the title of a refusal ("提醒"), or of an error ("错误")
// where the machine and its print mode disagree.
#include "platform/MessageBox.h"

#include <QString>

plat::UserMessage JobRefusalReason(const QString& reason);
plat::UserMessage JobRefusalError(const QString& reason);
