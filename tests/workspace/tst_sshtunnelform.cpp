// The saved-connection editor's SSH section, without widgets: validation, the settings it makes and what
// a save does to the stored SSH secret.

#include "workspace/sshtunnelform.h"

#include <QTest>

using namespace Tabulon;

// The data tables below hold the enum and two optionals in their columns, which Qt Test stores by
// metatype.
Q_DECLARE_METATYPE(Tabulon::SSHAuthMethod)
Q_DECLARE_METATYPE(std::optional<Tabulon::SSHAuthMethod>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Builds the profile that a form is opened on. Without a method it has no tunnel settings at all,
// which is how a connection never set up for SSH looks.
ConnectionProfile serverProfile(std::optional<SSHAuthMethod> method)
{
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.kind = DatabaseKind::postgresql;
    if (method) {
        SSHTunnelSettings ssh;
        ssh.host = QStringLiteral("bastion.example.com");
        // Differs from the default of 22, so a form that ignored the profile's port would be
        // noticed.
        ssh.port = 2222;
        ssh.user = QStringLiteral("deploy");
        ssh.authMethod = *method;
        if (*method == SSHAuthMethod::keyFile)
            ssh.keyFile = QStringLiteral("/home/me/.ssh/id_ed25519");
        profile.ssh = ssh;
    }
    return profile;
}

} // namespace

class TestSSHTunnelForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsAndWritesTheProfile();
    void validation_data();
    void validation();
    void storedSecret_data();
    void storedSecret();
};

// First a round trip with nothing changed, then the effect of single fields on settings(), and
// last the defaults of a form whose profile has no tunnel.
void TestSSHTunnelForm::readsAndWritesTheProfile()
{
    const ConnectionProfile profile = serverProfile(SSHAuthMethod::keyFile);
    SSHTunnelForm form(profile);
    QVERIFY(form.enabled);
    QCOMPARE(form.portText, QStringLiteral("2222"));
    QCOMPARE(form.settings(), profile.ssh);

    // Surrounding spaces go; a key file is kept only for a key.
    form.host = QStringLiteral("  jump.example.com ");
    // The form still holds the key file path from the profile; settings() leaves it out because
    // the method is no longer a key.
    form.method = SSHAuthMethod::password;
    const std::optional<SSHTunnelSettings> settings = form.settings();
    QVERIFY(settings);
    QCOMPARE(settings->host, QStringLiteral("jump.example.com"));
    QCOMPARE(settings->keyFile, std::nullopt);
    QCOMPARE(form.secretLabel(), QStringLiteral("Password"));

    // Switching the tunnel off outweighs the other fields: the method is still password, yet no
    // settings are made and no secret is used.
    form.enabled = false;
    QCOMPARE(form.settings(), std::nullopt);
    QVERIFY(!form.usesSecret());

    const SSHTunnelForm fresh(serverProfile(std::nullopt));
    QVERIFY(!fresh.enabled);
    QCOMPARE(fresh.portText, QStringLiteral("22"));
    QCOMPARE(fresh.method, SSHAuthMethod::agent);
}

// The rows with a false result each spoil one field of an otherwise valid form, so a failure
// points at a single rule.
void TestSSHTunnelForm::validation_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<SSHAuthMethod>("method");
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<bool>("valid");
    // Every field here would be refused with the tunnel on; with it off none is looked at, so the
    // connection can still be saved.
    QTest::newRow("off, whatever the fields") << false << ""
                                              << "x" << SSHAuthMethod::keyFile << "" << true;
    QTest::newRow("agent") << true << "h"
                           << "22" << SSHAuthMethod::agent << "" << true;
    // Two spaces count as no host, since surrounding spaces are dropped.
    QTest::newRow("no host") << true << "  "
                             << "22" << SSHAuthMethod::agent << "" << false;
    QTest::newRow("port zero") << true << "h"
                               << "0" << SSHAuthMethod::agent << "" << false;
    // One past the largest port, 65535, which the password row below uses to show that the limit
    // itself is accepted.
    QTest::newRow("port too large") << true << "h"
                                    << "65536" << SSHAuthMethod::agent << "" << false;
    // A number parser that allows group separators would read this as 2222; the port must be plain
    // digits.
    QTest::newRow("port with a separator") << true << "h"
                                           << "2,222" << SSHAuthMethod::agent << "" << false;
    QTest::newRow("key without a file") << true << "h"
                                        << "22" << SSHAuthMethod::keyFile << "" << false;
    QTest::newRow("key with a file") << true << "h"
                                     << "22" << SSHAuthMethod::keyFile << "/k" << true;
    QTest::newRow("password") << true << "h"
                              << "65535" << SSHAuthMethod::password << "" << true;
}

void TestSSHTunnelForm::validation()
{
    QFETCH(bool, enabled);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(SSHAuthMethod, method);
    QFETCH(QString, keyFile);
    QFETCH(bool, valid);
    SSHTunnelForm form;
    form.enabled = enabled;
    form.host = host;
    form.portText = port;
    form.method = method;
    form.keyFile = keyFile;
    QCOMPARE(form.isValid(), valid);
}

// The two results belong together. A false "replaces" leaves the stored secret alone; true with a
// value writes it; true with nothing removes the old one.
void TestSSHTunnelForm::storedSecret_data()
{
    QTest::addColumn<std::optional<SSHAuthMethod>>("saved");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<SSHAuthMethod>("method");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("replaces");
    QTest::addColumn<std::optional<QString>>("stored");
    const std::optional<SSHAuthMethod> none;
    const std::optional<QString> nothing;
    QTest::newRow("new, agent") << none << true << SSHAuthMethod::agent << "" << false << nothing;
    QTest::newRow("new, password typed")
        << none << true << SSHAuthMethod::password << "pw" << true << std::optional<QString>("pw");
    // A key may have no passphrase. A new profile has no old secret to remove either, so the store
    // is not touched.
    QTest::newRow("new, key without passphrase")
        << none << true << SSHAuthMethod::keyFile << "" << false << nothing;
    // An empty field stands for "unchanged", because the form does not show the saved password.
    QTest::newRow("password kept when nothing is typed") << std::optional(SSHAuthMethod::password) << true
                                                         << SSHAuthMethod::password << "" << false << nothing;
    QTest::newRow("password replaced")
        << std::optional(SSHAuthMethod::password) << true << SSHAuthMethod::password << "new" << true
        << std::optional<QString>("new");
    // Nothing was typed, but the old password must not remain to be taken for the key's
    // passphrase, so the change of method alone forces a removal.
    QTest::newRow("password to key: the password goes")
        << std::optional(SSHAuthMethod::password) << true << SSHAuthMethod::keyFile << "" << true << nothing;
    // The typed text is dropped: the agent needs no secret, so only the removal of the old
    // passphrase is left.
    QTest::newRow("key to agent: the passphrase goes") << std::optional(SSHAuthMethod::keyFile) << true
                                                       << SSHAuthMethod::agent << "typed" << true << nothing;
    QTest::newRow("tunnel off: the secret goes") << std::optional(SSHAuthMethod::keyFile) << false
                                                 << SSHAuthMethod::keyFile << "typed" << true << nothing;
    QTest::newRow("agent stays agent")
        << std::optional(SSHAuthMethod::agent) << true << SSHAuthMethod::agent << "" << false << nothing;
}

void TestSSHTunnelForm::storedSecret()
{
    QFETCH(std::optional<SSHAuthMethod>, saved);
    QFETCH(bool, enabled);
    QFETCH(SSHAuthMethod, method);
    QFETCH(QString, typed);
    QFETCH(bool, replaces);
    QFETCH(std::optional<QString>, stored);
    // The form takes in the saved method here and is changed afterwards, as a user would do;
    // replacesStoredSecret needs both the old and the new state.
    SSHTunnelForm form(serverProfile(saved));
    form.enabled = enabled;
    form.host = QStringLiteral("h");
    form.method = method;
    // Filled in for every row, so a missing key file plays no part in the result.
    form.keyFile = QStringLiteral("/k");
    form.secret = typed;
    QCOMPARE(form.replacesStoredSecret(), replaces);
    QCOMPARE(form.secretToStore(), stored);
}

QTEST_GUILESS_MAIN(TestSSHTunnelForm)
#include "tst_sshtunnelform.moc"
