/*
 * Guards administrator actions behind a code prompt and keeps the code in the settings only as a
 * hash. storeCode validates, hashes and saves a code, then reads it back. isPasswd reads the
 * stored text, prompts, and has matches repeat the derivation with the salt and count found in
 * that text. The unlocked flag and the last entry belong to one lock object, while the stored code
 * is read again for each prompt.
 */
#include "adminlock.h"

#include "browsersettings.h"

#include <QCryptographicHash>
#include <QInputDialog>
#include <QMessageBox>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {
const char *Scheme = "pbkdf2-sha256";
const int SaltBytes = 16;
const int HashBytes = 32;

// Salt and count come from the caller, so the same function serves a new code and the check of a
// stored one.
QByteArray derive(const QString &code, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, code.toUtf8(), salt, iterations,
                                              HashBytes);
}

bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are collected over the whole length, so the time taken does not tell where the
    // first wrong byte lies.
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}
} // namespace

bool AdminLock::isPasswd(QWidget *parent)
{
    if (m_unlocked)
        return true;
    // Read before prompting, so nobody is asked for a code that cannot match.
    const QString stored = storedCode();
    if (stored.isEmpty()) {
        QMessageBox::warning(parent, tr("Warning"), noCodeMessage(), QMessageBox::Ok);
        return false;
    }
    bool accepted = false;
    const QString entered = QInputDialog::getText(parent, tr("Drom Admin"), tr("Password:"), QLineEdit::Password,
                                                  m_passwd, &accepted);
    if (!accepted)
        return false;
    // Kept before the check, so a wrong entry is offered again at the next prompt; a cancelled
    // prompt has already returned and leaves the previous entry.
    m_passwd = entered;
    if (matches(stored, entered)) {
        m_unlocked = true;
        return true;
    }
    QMessageBox::warning(parent, tr("Sorry"), tr("Password Incorrect"), QMessageBox::Ok);
    return false;
}

void AdminLock::logout()
{
    if (!m_unlocked)
        return;
    m_unlocked = false;
    m_passwd.clear();
}

bool AdminLock::isValidCode(const QString &code)
{
    if (code.size() != 6)
        return false;
    for (const QChar c : code) {
        // Compared with the ASCII range, because QChar::isDigit would also accept the digits of
        // other scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString AdminLock::hashCode(const QString &code)
{
    QByteArray salt(SaltBytes, '\0');
    // The generator fills 32-bit words, here 16 / 4 = 4 of them, so SaltBytes must stay a multiple
    // of 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), SaltBytes / 4);
    return hashCode(code, salt, Iterations);
}

QString AdminLock::hashCode(const QString &code, const QByteArray &salt, int iterations)
{
    // Base64 never contains a dollar sign, so matches can split the text into exactly four parts.
    return QStringLiteral("%1$%2$%3$%4")
        .arg(QLatin1String(Scheme))
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()))
        .arg(QString::fromLatin1(derive(code, salt, iterations).toBase64()));
}

bool AdminLock::matches(const QString &stored, const QString &entered)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != QLatin1String(Scheme))
        return false;
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    // A damaged or hostile count must not hang the window.
    if (!ok || iterations < 1 || iterations > 10000000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts.at(2).toLatin1());
    const QByteArray hash = QByteArray::fromBase64(parts.at(3).toLatin1());
    // Decoding skips characters that are not Base64 instead of failing, so a damaged hash shows up
    // by its length.
    if (salt.isEmpty() || hash.size() != HashBytes)
        return false;
    return equalInConstantTime(derive(entered, salt, iterations), hash);
}

bool AdminLock::storeCode(const QString &code)
{
    QString why;
    return storeCode(code, &why);
}

bool AdminLock::storeCode(const QString &code, QString *why)
{
    if (!isValidCode(code)) {
        *why = tr("the code must be six decimal digits");
        return false;
    }
    const QString stored = hashCode(code);
    {
        // The inner block ends the settings object, which saves and closes the file before
        // storedCode opens it again.
        BrowserSettings settings;
        settings->setValue(QLatin1String(SettingsKey), stored);
        if (!settings.save()) {
            *why = tr("the settings file cannot be written");
            return false;
        }
    }
    // What a later start reads.
    if (storedCode() != stored) {
        *why = tr("the settings file does not give back what was written");
        return false;
    }
    return true;
}

QString AdminLock::storedCode()
{
    BrowserSettings settings;
    return settings->value(QLatin1String(SettingsKey)).toString();
}

QString AdminLock::noCodeMessage()
{
    return tr("No administrator code is set for this installation. "
              "An administrator sets one with the program durnhelmcode.");
}
