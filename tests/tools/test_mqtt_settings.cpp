// voltaro-log's --mqtt settings, read before any connection: the URLs taken
// and those refused with a reason, the topic level a meter's name becomes,
// the credentials file, and the Home Assistant discovery configuration read
// back by a JSON parser; and a queue that fills while no broker answers.
// The broker itself is met in tests/tools/mqtt_broker.py.
#include "tools/MqttOutput.h"
#include "tools/MqttSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace voltaro {
namespace {

TEST(MqttSettings, UrlsTakenWithTheirDefaults) {
    std::string error;
    const auto plain = MqttTarget::parse("mqtt://localhost/lab", &error);
    ASSERT_TRUE(plain) << error;
    EXPECT_FALSE(plain->tls);
    EXPECT_EQ(plain->host, "localhost");
    EXPECT_EQ(plain->port, 1883);
    EXPECT_EQ(plain->prefix, "lab");

    const auto tls = MqttTarget::parse("mqtts://broker.example:9883/site/lab/", &error);
    ASSERT_TRUE(tls) << error;
    EXPECT_TRUE(tls->tls);
    EXPECT_EQ(tls->port, 9883);
    EXPECT_EQ(tls->prefix, "site/lab");
    EXPECT_EQ(MqttTarget::parse("mqtts://h/p", &error)->port, 8883);

    const auto v6 = MqttTarget::parse("mqtt://[::1]:1884/lab", &error);
    ASSERT_TRUE(v6) << error;
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->where(), "[::1]:1884");
}

TEST(MqttSettings, BadUrlsRefusedSayingWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://localhost/lab", "mqtt:// or mqtts://"},
        {"mqtt://localhost", "needs a topic prefix"},
        {"mqtt://localhost/", "needs a topic prefix"},
        {"mqtt:///lab", "names no host"},
        {"mqtt://localhost:0/lab", "from 1 to 65535"},
        {"mqtt://localhost:70000/lab", "from 1 to 65535"},
        {"mqtt://localhost:/lab", "no port after it"},
        {"mqtt://local host/lab", "for its host"},
        {"mqtt://[::1/lab", "closing"},
        {"mqtt://localhost/lab/#", "wildcard"},
        {"mqtt://localhost/a/+/b", "wildcard"},
        {"mqtt://localhost/a//b", "empty level"},
        {"mqtt://localhost/$SYS", "\"$\""},
        {"mqtt://user:secret@localhost/lab", "--mqtt-auth"},
    };
    for (const auto& [url, reason] : cases) {
        std::string error;
        EXPECT_FALSE(MqttTarget::parse(url, &error)) << url;
        EXPECT_NE(error.find(reason), std::string::npos) << url << ": " << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
}

TEST(MqttSettings, MeterNamesAsOneTopicLevel) {
    EXPECT_EQ(topicLevel("/dev/ttyUSB0"), "ttyUSB0");
    EXPECT_EQ(topicLevel("/dev/pts/3"), "pts_3");
    EXPECT_EQ(topicLevel("COM1"), "COM1");
    EXPECT_EQ(topicLevel("a+b#c/d\n"), "a_b_c_d_");
    EXPECT_EQ(topicLevel(""), "meter");
    const MqttTopics t(*MqttTarget::parse("mqtt://h/site/lab", nullptr), "/dev/pts/3");
    EXPECT_EQ(t.reading, "site/lab/pts_3/reading");
    EXPECT_EQ(t.state, "site/lab/pts_3/state");
    EXPECT_EQ(t.discovery, "homeassistant/sensor/voltaro_site_lab_pts_3/config");
}

TEST(MqttSettings, CredentialsFromTheFileWarnedWhenOthersMayReadIt) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("auth").toStdString();
    std::ofstream(path) << "meter\r\ns3 cret\r\n";
    ::chmod(path.c_str(), 0644);
    std::optional<MqttCredentials> c;
    std::string error, warning;
    ASSERT_TRUE(readMqttCredentials(path, &c, &error, &warning)) << error;
    EXPECT_EQ(c->user, "meter");
    EXPECT_EQ(c->password, "s3 cret");
    EXPECT_NE(warning.find("chmod 600"), std::string::npos);
    warning.clear();
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(readMqttCredentials(path, &c, &error, &warning));
    EXPECT_TRUE(warning.empty()) << warning;

    std::ofstream(path) << "\nsecret\n";
    EXPECT_FALSE(readMqttCredentials(path, &c, &error, &warning));
    EXPECT_NE(error.find("names no user"), std::string::npos) << error;
    EXPECT_FALSE(readMqttCredentials(dir.filePath("none").toStdString(), &c, &error, &warning));
}

TEST(MqttSettings, DiscoveryConfigIsJsonWithTheClassesThatFit) {
    const MqttTopics t(*MqttTarget::parse("mqtt://h/lab", nullptr), "V1");
    const auto config = [&](std::string_view unit) {
        QJsonParseError e{};
        const QJsonDocument d =
            QJsonDocument::fromJson(QByteArray::fromStdString(t.discoveryConfig(unit, "DC")), &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError) << unit;
        return d.object();
    };
    const QJsonObject volts = config("V");
    EXPECT_EQ(volts["state_topic"].toString(), "lab/V1/reading");
    EXPECT_EQ(volts["availability_topic"].toString(), "lab/V1/state");
    EXPECT_EQ(volts["unique_id"].toString(), "voltaro_lab_V1");
    EXPECT_EQ(volts["value_template"].toString(), "{{ value_json.value }}");
    EXPECT_EQ(volts["device_class"].toString(), "voltage");
    EXPECT_EQ(volts["device"].toObject()["identifiers"].toArray().first().toString(), "voltaro_lab_V1");
    EXPECT_EQ(config("°C")["device_class"].toString(), "temperature");
    EXPECT_EQ(config("°C")["unit_of_measurement"].toString(), QString::fromUtf8("°C"));
    EXPECT_EQ(config("Hz")["device_class"].toString(), "frequency");
    EXPECT_FALSE(config("Ω").contains("device_class"));
    EXPECT_FALSE(config("F").contains("device_class"));
    EXPECT_FALSE(config("").contains("unit_of_measurement"));
}

// A port of 127.0.0.1 nothing listens on: bound, read, and closed again.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

TEST(MqttOutput, AFullQueueCountsWhatItCouldNotTakeAndSaysSo) {
    std::string error;
    const auto target =
        MqttTarget::parse("mqtt://127.0.0.1:" + std::to_string(closedPort()) + "/lab", &error);
    ASSERT_TRUE(target) << error;
    MqttOutput out({*target, std::nullopt, {}, "m", 5});
    ASSERT_TRUE(out.start(&error)) << error;
    for (int i = 0; i < 12; ++i)
        out.publish("{\"row\":" + std::to_string(i + 1) + "}", "V", "DC");
    const MqttOutput::Counts c = out.counts();
    EXPECT_EQ(c.queued, 5u);
    EXPECT_EQ(c.dropped, 7u);
    EXPECT_EQ(c.waiting, 5u);
    std::string said;
    for (const std::string& line : out.news())
        said += line + '\n';
    EXPECT_NE(said.find("the MQTT queue is full (5 readings)"), std::string::npos) << said;
    const std::string summary = out.finish(std::chrono::milliseconds(0));
    EXPECT_NE(summary.find("0 readings published to lab/m/reading, 5 not (the broker did not take them"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("7 not (the queue was full)"), std::string::npos) << summary;
}

} // namespace
} // namespace voltaro
