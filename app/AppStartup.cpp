#include "AppStartup.h"

#include "EkParamAccess.h"
#include "EkParamMgrLoad.h"
#include "MyQTranslator.h"
#include "platform/Debugger.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <utility>

void parseArguments(const QStringList& arguments)
{
    qDebug() << "Arguments : " << arguments;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments[i].toLower();
        if (arg == QLatin1String("-debug")) {
            for (int count = 1; !plat::debuggerAttached(); ++count) {
                std::printf("Waiting debugger (%d)\n", count);
                std::fflush(stdout);
                QThread::msleep(1000);
            }
            plat::breakIntoDebugger();
        } else if (arg.startsWith(QLatin1String("-debug."))) {
            const QString flag = arg.mid(7);
            if (!flag.isEmpty())
                SetTempParamValue(QString("debug.flag.%1").arg(flag).toUtf8().constData(), QVariant(1));
        }
    }
}

QString mergeStyleSheets(const QStringList& fileNames, QString folder)
{
    if (!folder.endsWith('/'))
        folder += '/';
    QString mainPart, ordinary, late;
    for (const QString& name : fileNames) {
        QFile file(folder + name);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&file);
        in.setCodec("UTF-8");
        const QString content = in.readAll();
        if (name == QLatin1String("main.qss"))
            mainPart = content;
        else if (name.startsWith('_'))
            late += content;
        else
            ordinary += content;
    }
    return mainPart + ordinary + late;
}

QStringList styleSheetFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
}

void installParamTranslation()
{
    SetParamTextsLoader([](std::string path) { return MyQTranslator::GetInstance().LoadLangFile(std::move(path)); });
}

bool needsMaximizedWindow(const QSize& screen, const QSize& window)
{
    return screen.width() < window.width() || screen.height() < window.height();
}
