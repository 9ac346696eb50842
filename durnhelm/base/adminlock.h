#pragma once
#include <QByteArray>
#include <QCoreApplication>
#include <QString>

class QWidget;

// The administrator lock of a browser window. The six-digit administrator
// code is kept in the settings file only as a salted PBKDF2 hash (key
// "adminCode", format in docs/administrator-code.md); the entered text lives
// in memory only. One correct entry unlocks until logout().
class AdminLock
{
    Q_DECLARE_TR_FUNCTIONS(AdminLock)
public:
    static constexpr const char *SettingsKey = "adminCode";
    static constexpr int Iterations = 100000;

    // Answers true when unlocked; otherwise asks for the code ("Drom Admin",
    // "Password:") with the last entered text in the field. A wrong code shows
    // "Sorry" / "Password Incorrect"; with no code configured every call
    // refuses with a warning that says so.
    bool isPasswd(QWidget *parent);
    // Locks again when unlocked; nothing otherwise.
    void logout();
    bool isUnlocked() const { return m_unlocked; }
    QString passwd() const { return m_passwd; }

    // Six decimal digits.
    static bool isValidCode(const QString &code);
    // The stored form of a code with a new random salt.
    static QString hashCode(const QString &code);
    static QString hashCode(const QString &code, const QByteArray &salt, int iterations);
    // Whether the entered text is the code of the stored form (constant time
    // in the compared hash).
    static bool matches(const QString &stored, const QString &entered);
    // Stores the hash of a valid code in the settings file; false for an
    // invalid code.
    static bool storeCode(const QString &code);
    // The same, and false with the reason as well when the file could not
    // be written or does not give back the stored form.
    static bool storeCode(const QString &code, QString *why);
    // The stored form from the settings file; empty when no code is set.
    static QString storedCode();

    static QString noCodeMessage();

private:
    QString m_passwd;
    bool m_unlocked = false;
};
