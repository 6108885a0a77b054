#include "LanguageDlg.h"

#include "ui_LanguageDlg.h"

#include "ResultBox.h"
#include "WindowsFonts.h"
#include "platform/FileSave.h"
#include "platform/MessageBox.h"

#include <QByteArray>
#include <QtGlobal>
#include <QFile>
#include <QList>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// The choice lives in a Windows-style profile file. Sections and keys match
// without regard to ASCII case, as the profile functions of the system the
// file format comes from do; a write keeps every other line of the file.
const char kProfilePath[] = "./language.ini";
const char kSection[] = "Config";
const char kKey[] = "Language";
constexpr int kAsk = 3;

QList<QByteArray> readProfileLines(bool* exists)
{
    QList<QByteArray> lines;
    QFile file(QString::fromLatin1(kProfilePath));
    *exists = file.open(QIODevice::ReadOnly);
    if (!*exists)
        return lines;
    QByteArray content = file.readAll();
    content.replace("\r\n", "\n");
    lines = content.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool sectionHeader(const QByteArray& line, QByteArray* name)
{
    const QByteArray t = line.trimmed();
    if (!t.startsWith('['))
        return false;
    const int close = t.indexOf(']');
    if (close < 0)
        return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

bool keyLine(const QByteArray& line, QByteArray* key, QByteArray* value)
{
    const int eq = line.indexOf('=');
    if (eq < 0)
        return false;
    *key = line.left(eq).trimmed();
    *value = line.mid(eq + 1).trimmed();
    // A value in single or double quotes is read without them.
    const int n = value->size();
    if (n >= 2 && (value->at(0) == '"' || value->at(0) == '\'') && value->at(n - 1) == value->at(0))
        *value = value->mid(1, n - 2);
    return true;
}

bool sameName(const QByteArray& a, const char* b)
{
    return qstricmp(a.constData(), b) == 0;
}

// Index of the key's line in the section, or -1; *sectionEnd is set to the
// index after the section's last key line (-1 when the section is missing).
int findKey(const QList<QByteArray>& lines, int* sectionEnd)
{
    *sectionEnd = -1;
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray name;
        if (sectionHeader(lines[i], &name)) {
            if (inSection)
                return -1;
            inSection = sameName(name, kSection);
            if (inSection)
                *sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        QByteArray key, value;
        if (keyLine(lines[i], &key, &value)) {
            *sectionEnd = i + 1;
            if (sameName(key, kKey))
                return i;
        }
    }
    return -1;
}

// Leading decimal digits with an optional sign; no digits read as 0.
int profileInt(const QByteArray& text)
{
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > 0x7fffffffLL)
            return kAsk;
    }
    return int(negative ? -v : v);
}

} // namespace

int LanguageDlg::ReadLanguage()
{
    bool exists = false;
    const QList<QByteArray> lines = readProfileLines(&exists);
    int sectionEnd = -1;
    const int at = findKey(lines, &sectionEnd);
    if (at < 0)
        return kAsk;
    QByteArray key, value;
    keyLine(lines[at], &key, &value);
    if (value.isEmpty())
        return kAsk;
    const int v = profileInt(value);
    return v >= 0 && v <= 2 ? v : kAsk;
}

bool LanguageDlg::WriteLanguage(int value)
{
    char text[20];
    qsnprintf(text, sizeof text, "%d", value);
    QByteArray entry(kKey);
    entry += '=';
    entry += text;

    bool exists = false;
    QList<QByteArray> lines = readProfileLines(&exists);
    int sectionEnd = -1;
    const int at = findKey(lines, &sectionEnd);
    if (at >= 0) {
        lines[at] = entry;
    } else if (sectionEnd >= 0) {
        lines.insert(sectionEnd, entry);
    } else {
        lines.append(QByteArray("[") + kSection + ']');
        lines.append(entry);
    }

    QByteArray content;
    for (const QByteArray& line : qAsConst(lines)) {
        content += line;
        content += '\n';
    }
    // The file is replaced whole, never truncated and then written: a write
    // that fails leaves the old file, choice and other lines as they were.
    // An unwritable file leaves the choice unstored: the next start asks again.
    std::string error;
    if (!plat::replaceFile(kProfilePath, content.constData(), static_cast<size_t>(content.size()), &error)) {
        qWarning("### WriteLanguage cannot write '%s': %s", kProfilePath, error.c_str());
        return false;
    }
    return true;
}

bool LanguageDlg::SaveLanguage(bool english)
{
    return WriteLanguage(english ? 1 : 0);
}

LanguageDlg::LanguageDlg(QWidget* parent) : QDialog(parent), ui(new Ui::LanguageDlg)
{
    // The form's "宋体" is a Chinese serif here too.
    InstallWindowsFontSubstitutes();
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);

    const int language = ReadLanguage();
    ui->languageComboBox->setCurrentIndex(language == 0 || language == 1 ? language : 0);

    ui->minBtn->hide();
    // The keyboard moves between the choice and OK only: a title-bar button
    // that took focus would take Enter too and end the program without a
    // language. The style sheet marks the focused one.
    ui->minBtn->setFocusPolicy(Qt::NoFocus);
    ui->closeBtn->setFocusPolicy(Qt::NoFocus);
    ui->languageComboBox->setFocus();
}

LanguageDlg::~LanguageDlg()
{
    delete ui;
}

bool LanguageDlg::inTitleBar(const QMouseEvent* event) const
{
    return event->pos().y() < ui->titlebarWidget->height();
}

void LanguageDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && inTitleBar(event)) {
        m_pressGlobalPos = event->globalPos();
        m_pressFramePos = frameGeometry().topLeft();
        m_dragging = true;
    }
    QDialog::mousePressEvent(event);
}

void LanguageDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton) && inTitleBar(event))
        move(m_pressFramePos + (event->globalPos() - m_pressGlobalPos));
    QDialog::mouseMoveEvent(event);
}

void LanguageDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void LanguageDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape would reject the dialog and end the program before it has a
    // language; only the title bar's close button does that.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LanguageDlg::closeEvent(QCloseEvent* event)
{
    // Alt+F4 through the window manager comes as a close from outside: it
    // would end the program without a language as Escape would.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void LanguageDlg::on_minBtn_clicked()
{
    showMinimized();
}

void LanguageDlg::on_closeBtn_clicked()
{
    reject();
}

int LanguageDlg::Choice() const
{
    return ui->languageComboBox->currentIndex() != 0 ? 1 : 0;
}

void LanguageDlg::TellChoiceNotStored()
{
    // Posted: it opens once the console runs its event loop, over its
    // window, and in the language just installed.
    plat::postMessageBox(WarningTitle().toStdString(), tr("语言选择未能保存，下次启动时将再次询问").toStdString(),
                         plat::MessageIcon::Warning);
}

void LanguageDlg::on_OKBtn_clicked()
{
    // A choice the file cannot keep still holds for this run: the start-up
    // takes it from Choice() and tells the operator, in that language, that
    // the next start asks again. Told here, before any translation is
    // installed, the box would be in Chinese whatever was chosen.
    WriteLanguage(Choice());
    accept();
}
