// Checks against the vendor's libphidget22 (ORVANTA_REAL_PHIDGET22): it has every function
// our header declares, the simulator answers its error texts, and both libraries behave
// alike without hardware. The vendor's library shares the simulator's soname, so it is
// driven through phidget22-probe in a child process; the same probe runs on the simulator.
#include <ostream>
#include "host/clock.h"

#include <gtest/gtest.h>
#include <orvanta/build_paths.h>

#include <phidget22.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kRealLibrary = orvanta::build::kRealPhidget22;
const std::string kSimLibrary = orvanta::build::kSimPath;

std::string probePath() { return kSimLibrary.substr(0, kSimLibrary.rfind('/')) + "/phidget22-probe"; }

bool realLibraryPresent() { return !kRealLibrary.empty() && access(kRealLibrary.c_str(), R_OK) == 0; }

struct ProbeRun {
    bool finished = false;  // exited on its own within the limit
    int exitStatus = -1;
    std::string out;
};

// Runs the probe on `library`, killing it when it has not finished after `limit`.
ProbeRun runProbe(const std::string& library, const std::vector<std::string>& args,
                  std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::vector<std::string> all = {probePath(), library};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    ProbeRun run;
    int fds[2];
    if (pipe(fds) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return run;
    }
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    auto drain = [&] {
        char buf[4096];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<std::size_t>(n));
    };
    const auto step = std::chrono::milliseconds(10);
    for (auto waited = std::chrono::milliseconds(0);; waited += step) {
        drain();
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            drain();
            run.finished = true;
            run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (waited >= limit) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        orvanta::clock().sleep_for(step);
    }
    close(fds[0]);
    return run;
}

// "key rest of line" lines as a map.
std::map<std::string, std::string> keyed(const std::string& out) {
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        m[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return m;
}

// A TCP port on 127.0.0.1 that nothing listens on.
int unusedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(s);
    return port;
}

enum class Lib { Real, Simulator };
void PrintTo(Lib lib, std::ostream* os) { *os << (lib == Lib::Real ? "vendor" : "simulator"); }

class LibraryTest : public ::testing::TestWithParam<Lib> {
protected:
    void SetUp() override {
        if (GetParam() == Lib::Real && !realLibraryPresent())
            GTEST_SKIP() << "vendor library not found: '" << kRealLibrary << "'";
    }
    std::string library() const { return GetParam() == Lib::Real ? kRealLibrary : kSimLibrary; }
};

TEST_P(LibraryTest, ProvidesEveryDeclaredFunctionUnderTheVendorsVersion) {
    const ProbeRun run = runProbe(library(), {"symbols"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, 0);
    // Nothing but the count: no "missing NAME" or "unversioned NAME" line.
    EXPECT_EQ(run.out, "checked 417\n");
}

// What both libraries answer without any device; the version text differs by design, the
// code of an asynchronous write to an unattached channel is undefined in the vendor's
// library (only its completion code counts), and the time is only bounded.
TEST_P(LibraryTest, BehavesAlikeWithoutHardware) {
    const int port = unusedPort();
    ASSERT_GT(port, 0);
    const ProbeRun run = runProbe(library(), {"smoke", std::to_string(port)}, std::chrono::seconds(20));
    ASSERT_TRUE(run.finished) << "the probe hung; output so far:\n" << run.out;
    ASSERT_EQ(run.exitStatus, 0) << run.out;
    auto answers = keyed(run.out);

    const std::string versionPrefix =
        GetParam() == Lib::Real ? "Phidget22 - Version " : "Phidget22 device simulator (Orvanta)";
    EXPECT_EQ(answers["version"].rfind(versionPrefix, 0), 0u) << answers["version"];
    EXPECT_LT(std::stoi(answers["net.addServer.ms"]), 5000) << "adding a server must not wait for it";

    const std::map<std::string, std::string> expected = {
        {"manager.create", "0"},          {"manager.open", "0"},
        {"manager.close", "0"},           {"manager.delete", "0 1"},
        {"input.create", "0"},            {"input.setDeviceSerialNumber", "0"},
        {"input.getDeviceSerialNumber", "0 424242"},
        {"input.getChannelClass", "0 5"}, {"input.setHubPort.bad", "21"},
        {"input.open", "0"},              {"input.getAttached", "0 0"},
        {"input.getState", "52"},         {"input.getDeviceID", "52"},
        {"input.getDeviceName", "52"},    {"input.setOnStateChangeHandler", "0"},
        {"input.close", "0"},             {"input.delete", "0 1"},
        {"null.getAttached", "21"},       {"ratio.setDataInterval", "52"},
        {"ratio.setBridgeEnabled", "52"}, {"output.completion", "52"},
        {"net.addServer", "0"},           {"net.addServer.again", "27"},
        {"net.disableServer", "0"},       {"net.removeServer", "0"},
        {"finalize", "0"},                {"done", ""},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(answers[key], value) << key;
}

INSTANTIATE_TEST_SUITE_P(Libraries, LibraryTest, ::testing::Values(Lib::Real, Lib::Simulator),
                         [](const auto& info) { return info.param == Lib::Real ? "Vendor" : "Simulator"; });

TEST(ErrorDescriptions, SimulatorAnswersTheVendorsTexts) {
    if (!realLibraryPresent()) GTEST_SKIP() << "vendor library not found";
    const ProbeRun run = runProbe(kRealLibrary, {"errors"});
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitStatus, 0);
    const auto vendor = keyed(run.out);
    ASSERT_EQ(vendor.size(), 71u);
    for (int code = 0; code <= 70; ++code) {
        const char* ours = nullptr;
        ASSERT_EQ(Phidget_getErrorDescription(static_cast<PhidgetReturnCode>(code), &ours), EPHIDGET_OK);
        EXPECT_EQ(std::string(ours), vendor.at(std::to_string(code))) << "code " << code;
    }
}

}  // namespace
