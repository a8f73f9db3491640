// The command line as the start state reads it: options in either letter case, values from the next
// argument, the start project, the listening port, and the registration of the installation.
// (Bad options and the ends of -R and -U are also run through the real program, tests/Forms.)
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/pfFiles.h"
#include "Platform/pfRegistry.h"
#include "Platform/pfSystem.h"
#include "Sources/cfBaseMan.h"
#include "Sources/cfServerConfig.h"
#include "mainWindowKit.h"

namespace mwtest {
namespace {

namespace fs = std::filesystem;

class CommandLine : public MainWindowTest {
 protected:
  void Run(std::vector<std::string> arguments) {
    DestroyWindow();
    form.ends = 0;
    ASSERT_EQ(CreateWindow(std::move(arguments)), 0);
    Pump();
  }
  [[nodiscard]] std::string Opened() const { return window->baseMan->ProjectPath(); }
  [[nodiscard]] std::string Projects() const { return UserDataFolder() + "Projects/"; }
};

TEST_F(CommandLine, OptionsChooseTheStartProjectAndThePort) {
  Run({});
  ASSERT_EQ(window->NewProjectFile(Projects() + "given.PRJ"), 0);
  Settings().Data().startProjectName = "Projects/default.PRJ";

  // -O takes the next argument as the start project; the stored name stays the one read.
  Run({"-O", Projects() + "given.PRJ"});
  EXPECT_EQ(Opened(), Projects() + "given.PRJ");
  DestroyWindow();
  EXPECT_NE(ReadText(SettingsFile()).find("start_project_name=\"Projects/default.PRJ\""), std::string::npos);

  // -N makes a missing project below the user data folder and opens it; an existing one is left.
  Run({"-n", "fresh.PRJ"});
  EXPECT_TRUE(Platform::FileExists(UserDataFolder() + "fresh.PRJ"));
  EXPECT_EQ(Opened(), UserDataFolder() + "fresh.PRJ");
  Run({"-N", Projects() + "given.PRJ"});
  EXPECT_EQ(Opened(), UserDataFolder() + "fresh.PRJ");  // the start project stays

  // -P stores the port at once; arguments without "-" are skipped wherever they stand; -G and
  // -Close (a C) do not stop the start.
  Run({"plain", "-p", "2700", "-G", "other", "-Close"});
  EXPECT_EQ(form.ends, 0);
  EXPECT_EQ(Settings().Data().listenPort, 2700);
  EXPECT_EQ(Settings().Data().effectiveListenPort, 2700);
  EXPECT_NE(ReadText(SettingsFile()).find("listen_port=\"2700\""), std::string::npos);
}

TEST_F(CommandLine, RegisterAndRemoveTheInstallationThenEnd) {
  Run({"-R", "whatever"});
  EXPECT_EQ(form.ends, 1);
  EXPECT_EQ(window->ExitCode(), 0);
  EXPECT_FALSE(window->baseMan->Loaded());
  Platform::TFileRegistry machine = Platform::LocalMachine();
  std::string path, user;
  ASSERT_EQ(machine.ReadString("Software\\Quenlar\\K3V Plug\\1.2\\Test\\K3VPlug", "Path", path), 0);
  ASSERT_EQ(machine.ReadString("Software\\Quenlar\\K3V Plug\\1.2\\Test\\K3VPlug", "User", user), 0);
  EXPECT_EQ(fs::path(path).filename(), fs::path(Platform::ProgramPath()).filename());
  EXPECT_EQ(user, "all");

  Run({"-u"});
  EXPECT_EQ(form.ends, 1);
  EXPECT_FALSE(fs::exists(folder / "registry/Software/Quenlar"));
  // Without a registration the error is logged and the program ends all the same, without error.
  Run({"-U"});
  EXPECT_EQ(form.ends, 1);
  EXPECT_EQ(window->ExitCode(), 0);
  DestroyWindow();
  EXPECT_NE(ReadText(LogFile()).find("[E] "), std::string::npos);
}

}  // namespace
}  // namespace mwtest
