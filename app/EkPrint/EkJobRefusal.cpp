// A job refused before its first swath: one record of why, taken by the
// print control page's poll, whichever owner the job had.
#include "EkJobRefusal.h"

#include "EkPrintPro.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <mutex>
#include <string>

namespace {

// One slot for the whole process, guarded by its lock. jobName follows SetJobName and survives a
// take; job is the copy made at the refusal, so naming the next job does not relabel a refusal
// still waiting.
struct RefusalRecord {
    std::mutex lock;
    std::string jobName;
    bool held = false;
    std::string job;
    std::string title;
    std::string reason;
};
RefusalRecord s_refusal;

plat::UserMessage Reason(const char* title, const QString& reason)
{
    plat::UserMessage message;
    // The title is looked up at run time, so callers mark the literal with QT_TRANSLATE_NOOP under
    // this same context.
    message.title = QCoreApplication::translate("EkPrintPro", title).toStdString();
    message.text = reason.toStdString();
    return message;
}

} // namespace

plat::UserMessage JobRefusalReason(const QString& reason)
{
    return Reason(QT_TRANSLATE_NOOP("EkPrintPro", "提醒"), reason);
}

plat::UserMessage JobRefusalError(const QString& reason)
{
    return Reason(QT_TRANSLATE_NOOP("EkPrintPro", "错误"), reason);
}

void EkPrintPro::SetJobName(const std::string& name)
{
    std::lock_guard<std::mutex> guard(s_refusal.lock);
    s_refusal.jobName = name;
}

std::string EkPrintPro::GetJobName()
{
    std::lock_guard<std::mutex> guard(s_refusal.lock);
    return s_refusal.jobName;
}

void EkPrintPro::RefuseJob(const plat::UserMessage& why)
{
    // An empty message leaves a held refusal as it was; any other replaces it, so the latest one
    // wins.
    if (why.empty())
        return;
    std::lock_guard<std::mutex> guard(s_refusal.lock);
    s_refusal.held = true;
    s_refusal.job = s_refusal.jobName;
    s_refusal.title = why.title;
    s_refusal.reason = why.text;
    qWarning("job refused before its first swath: %s: %s", s_refusal.job.c_str(), s_refusal.reason.c_str());
}

bool EkPrintPro::HasJobRefusal()
{
    std::lock_guard<std::mutex> guard(s_refusal.lock);
    return s_refusal.held;
}

plat::UserMessage EkPrintPro::TakeJobRefusal()
{
    std::string job, title, reason;
    {
        // Test, clear and copy share one lock, so two callers cannot both take the same refusal.
        // Translation then works on the local copies with the lock released.
        std::lock_guard<std::mutex> guard(s_refusal.lock);
        if (!s_refusal.held)
            return {};
        s_refusal.held = false;
        job = s_refusal.job;
        title = s_refusal.title;
        reason = s_refusal.reason;
    }
    const QString name = job.empty() ? QCoreApplication::translate("EkPrintPro", "本次打印") : QString::fromStdString(job);
    plat::UserMessage box;
    box.title = title.empty() ? QCoreApplication::translate("EkPrintPro", "提醒").toStdString() : title;
    // Both places are filled by one arg call: in chained calls a job named "a%2" would have its
    // own "%2" replaced by the reason.
    box.text = QCoreApplication::translate("EkPrintPro", "%1未能开始打印：\n%2")
                   .arg(name, QString::fromStdString(reason))
                   .toStdString();
    return box;
}
