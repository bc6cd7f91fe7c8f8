// The settings of ravenlink-web: the configuration file's form, the login
// header, and the listener that is refused beyond this machine without TLS.
#include "WebSupport.h"

#include <SessionCache.h>
#include <WebSettings.h>

using namespace webtest;

namespace {

web::WebSettings parsed(const std::string& text)
{
    web::WebSettings settings;
    web::parseConfig(text, "web.conf", settings);
    return settings;
}

std::string refusal(const std::string& text)
{
    try {
        web::WebSettings settings = parsed(text);
        web::checkSettings(settings);
    } catch (const web::SettingsError& e) {
        return e.what();
    }
    return "accepted";
}

} // namespace

TEST(WebSettings, ConfigurationFileTakesTheBridgesBrokerSectionAndItsOwn)
{
    const web::WebSettings settings = parsed("# comment\n[broker]\nurl = mqtts://broker.example.org:8884\n"
                                             "protocol = 5\nca-file = /etc/ca.pem\ntopic-prefix = site/a\n"
                                             "[web]\nlisten: [::1]:9000\nweb-root = /srv/page\n"
                                             "command-timeout = 2.5\nsession-lifetime = 60\n");
    EXPECT_EQ(settings.broker.host, "broker.example.org");
    EXPECT_EQ(settings.broker.effectivePort(), 8884);
    EXPECT_TRUE(settings.broker.tls);
    EXPECT_EQ(settings.broker.caFile, "/etc/ca.pem");
    EXPECT_EQ(settings.broker.topicPrefix, "site/a");
    EXPECT_EQ(settings.listenHost, "::1");
    EXPECT_EQ(settings.listenPort, 9000);
    EXPECT_EQ(settings.webRoot, "/srv/page");
    EXPECT_EQ(settings.commandTimeoutSeconds, 2.5);
    EXPECT_EQ(settings.sessionLifetimeSeconds, 60);

    EXPECT_EQ(refusal("[broker]\nusername = web\n"),
              "web.conf:2: username: ravenlink-web has no account of its own; every user of the page logs in to the "
              "broker with their own");
    EXPECT_EQ(refusal("[broker]\nprotocol = 3.1.1\n"),
              "web.conf:2: protocol: '3.1.1': ravenlink-web speaks MQTT 5 only, the one version in which the broker "
              "says that it refused a command");
    EXPECT_EQ(refusal("[station north]\nport = /dev/ttyUSB0\n"),
              "web.conf:1: unknown section [station north]: use [broker] or [web]");
    EXPECT_EQ(refusal("[web]\nlisten = 8080\nlisten = 8081\n"),
              "web.conf:3: listen: given twice in [web], on lines 2 and 3");
    EXPECT_EQ(refusal("[broker]\nurl = mqtt://operator:secret@broker\n"),
              "web.conf:2: broker URL 'mqtt://operator:secret@broker': no account in the URL; every user of the page "
              "logs in with their own");
    EXPECT_EQ(refusal("[web]\ncommand-timeout = 0\n"),
              "web.conf:2: command-timeout: '0' is not a number of seconds from 1 to 600");
    EXPECT_EQ(refusal("[web]\ntls-cert = /etc/web.crt\n"),
              "TLS needs both a certificate (tls-cert) and its key (tls-key)");
    EXPECT_EQ(refusal("[web]\nprobe-topic = ravenlink/probe\n"),
              "probe-topic: 'ravenlink/probe' must lie outside the topic prefix ravenlink");
    EXPECT_EQ(refusal("[web]\nlisten = 192.168.1.5:8080\n"),
              "listen: 192.168.1.5 is reachable from other machines, and the page's logins are broker passwords: "
              "give --tls-cert and --tls-key, or --insecure-listen where the network itself is protected");
    EXPECT_EQ(refusal("[web]\nlisten = 127.0.0.2:8080\n"), "accepted");
    EXPECT_EQ(refusal("[web]\nlisten = 0.0.0.0:8443\ntls-cert = a.crt\ntls-key = a.key\n"), "accepted");
    EXPECT_EQ(refusal("[web]\nlisten = 0.0.0.0:8080\ninsecure-listen = on\n"), "accepted");
    EXPECT_EQ(refusal("\n# only a comment\n"), "web.conf: no settings in the file");
}

TEST(WebSettings, BasicLoginHeader)
{
    const auto login = web::basicCredentials("Basic b3BlcmF0b3I6b3AtcGFzczo5");  // operator:op-pass:9
    ASSERT_TRUE(login);
    EXPECT_EQ(login->user, "operator");
    EXPECT_EQ(login->password, "op-pass:9");
    const auto lower = web::basicCredentials("basic dmlld2VyOg==");  // viewer: (empty password)
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->user, "viewer");
    EXPECT_EQ(lower->password, "");
    // No colon, no user name, a NUL in it, not base64, another scheme.
    for (const char* header : {"Basic b3BlcmF0b3I=", "Basic OnNlY3JldA==", "Basic b3AAZXI6eA==", "Basic ***",
                               "Bearer b3BlcmF0b3I6eA==", ""}) {
        EXPECT_FALSE(web::basicCredentials(header)) << header;
    }
}

TEST(WebProgram, ListenerBeyondThisMachineNeedsTlsOrTheExplicitOption)
{
    ravenlinktest::InteractiveChild refused(RAVENLINK_WEB_PATH, {"--listen", "0.0.0.0:0", "--web-root",
                                                                 std::string(RAVENLINK_PROJECT_DIR) + "/RavenlinkWeb/web"});
    const auto result = refused.finish(patience);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.output, "ravenlink-web: listen: 0.0.0.0 is reachable from other machines, and the page's logins "
                             "are broker passwords: give --tls-cert and --tls-key, or --insecure-listen where the "
                             "network itself is protected\n");

    ravenlinktest::InteractiveChild password(RAVENLINK_WEB_PATH, {"--password-file", "/etc/x"});
    EXPECT_EQ(password.finish(patience).exitStatus, 2);

    ravenlinktest::InteractiveChild noPage(RAVENLINK_WEB_PATH, {"--web-root", "/nonexistent", "--listen", "127.0.0.1:0"});
    const auto missing = noPage.finish(patience);
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.output.find("web root /nonexistent: no index.html (the page's files are missing)\n"),
              std::string::npos)
        << missing.output;

    ravenlinktest::InteractiveChild insecure(RAVENLINK_WEB_PATH, {"--listen", "0.0.0.0:0", "--insecure-listen",
                                                                  "--web-root",
                                                                  std::string(RAVENLINK_PROJECT_DIR) + "/RavenlinkWeb/web"});
    ASSERT_TRUE(insecure.waitFor("listening on http://0.0.0.0:", 1, patience)) << insecure.text();
    insecure.signal(SIGTERM);
    EXPECT_EQ(insecure.finish(patience).exitStatus, 0);
}

TEST(WebProgram, FromTheBuildTreeItServesTheSourceTreesPage)
{
    ravenlinktest::InteractiveChild server(RAVENLINK_WEB_PATH, {"--listen", "127.0.0.1:0"});
    ASSERT_TRUE(server.waitFor("listening on http://127.0.0.1:", 1, patience)) << server.text();
    const int port = std::atoi(server.nextLine(patience).c_str());
    httplib::Client http("127.0.0.1", port);
    const auto page = http.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<title>Ravenlink fleet</title>"), std::string::npos);
    for (const char* file : {"/app.js", "/chart.js", "/style.css"}) {
        const auto asset = http.Get(file);
        ASSERT_TRUE(asset) << file;
        EXPECT_EQ(asset->status, 200) << file;
    }
    EXPECT_NE(server.text().find("page " RAVENLINK_PROJECT_DIR "/RavenlinkWeb/web"), std::string::npos) << server.text();
    server.signal(SIGTERM);
    EXPECT_EQ(server.finish(patience).exitStatus, 0);
}

// A folder given as the file is one that cannot be read, not a file
// without settings.
TEST(WebProgram, AConfigurationFileThatCannotBeReadEndsWithStatusTwo)
{
    ScratchDir dir;
    writeFile(dir.file("blank.conf"), " \n\t\n");
    const struct {
        std::string file;
        std::string error;
    } cases[] = {
        {dir.file("none.conf"), "ravenlink-web: " + dir.file("none.conf") + ": cannot be read\n"},
        {dir.path, "ravenlink-web: " + dir.path + ": cannot be read\n"},
        {dir.file("blank.conf"), "ravenlink-web: " + dir.file("blank.conf") + ": no settings in the file\n"},
    };
    for (const auto& c : cases) {
        const auto result = ravenlinktest::runChildProcess(RAVENLINK_WEB_PATH, {"--config", c.file}, "");
        EXPECT_EQ(result.exitStatus, 2) << c.file;
        EXPECT_EQ(result.errors, c.error);
    }
}

TEST(WebProgram, ServesHttpsWithItsCertificateBeyondThisMachine)
{
    ScratchDir dir;
    const auto made = ravenlinktest::runChildProcess(
        OPENSSL_PATH, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                       "-keyout", dir.file("web.key"), "-out", dir.file("web.crt")},
        "");
    ASSERT_EQ(made.exitStatus, 0) << made.errors;
    ravenlinktest::InteractiveChild server(RAVENLINK_WEB_PATH, {"--listen", "0.0.0.0:0", "--tls-cert", dir.file("web.crt"),
                                                                "--tls-key", dir.file("web.key")});
    ASSERT_TRUE(server.waitFor("listening on https://0.0.0.0:", 1, patience)) << server.text();
    const int port = std::atoi(server.nextLine(patience).c_str());
    httplib::SSLClient https("127.0.0.1", port);
    https.enable_server_certificate_verification(false);
    const auto page = https.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const auto me = https.Get("/api/me");
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 401);
    // Plain HTTP gets no page on that port.
    httplib::Client plain("127.0.0.1", port);
    const auto refused = plain.Get("/");
    EXPECT_TRUE(!refused || refused->status != 200);
    server.signal(SIGTERM);
    EXPECT_EQ(server.finish(patience).exitStatus, 0);

    // A key that is not the certificate's, or no PEM at all, ends the start.
    writeFile(dir.file("junk.key"), "not a key\n");
    ravenlinktest::InteractiveChild junk(RAVENLINK_WEB_PATH, {"--listen", "127.0.0.1:0", "--tls-cert", dir.file("web.crt"),
                                                              "--tls-key", dir.file("junk.key")});
    const auto failed = junk.finish(patience);
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_NE(failed.output.find(dir.file("web.crt") + ", " + dir.file("junk.key") +
                                 ": no PEM certificate with its unencrypted key"),
              std::string::npos)
        << failed.output;
    ravenlinktest::InteractiveChild missing(RAVENLINK_WEB_PATH, {"--listen", "127.0.0.1:0", "--tls-cert", dir.file("web.crt"),
                                                                 "--tls-key", dir.file("none.key")});
    const auto gone = missing.finish(patience);
    EXPECT_EQ(gone.exitStatus, 1);
    EXPECT_NE(gone.output.find(dir.file("none.key") + ": cannot be read"), std::string::npos) << gone.output;
}
