// The setup program as users and scripts run it, silently, in a prefix made fresh for this test
// program's run (64-bit Windows with WoW64, or 32-bit Windows): installed with the card kept on
// while nothing plays, installed again over itself without that option, moved to a chosen
// folder, stopped (setup and uninstaller alike) by a program that uses the card, uninstalled;
// and a setup program whose x86 module cannot load, which must fail and leave nothing behind.
// The steps build on each other, in order.
#include "tests/module/ConsoleProgram.h"
#include "tests/module/ModuleClasses.h"
#include "tests/module/ModuleFile.h"
#include "tests/module/SystemRegistration.h"
#include "tests/tools/ToolTestSupport.h"
#include "tests/tools/VacardProcess.h"
#include "settings/CIdleSettings.h"
#include "settings/CSettingsKey.h"
#include "tools/card/CModuleRegistration.h"
#include "tools/console/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace dv_test;

namespace {

constexpr const WCHAR* kProduct = L"Dravenholt Virtual Audio Card";
constexpr const WCHAR* kUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Dravenholt Virtual Audio Card";
constexpr const WCHAR* kUninstallRoot = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr DWORD kSetupMs = 120000;

bool Is64BitWindows() {
    BOOL bWow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &bWow64) && bWow64;
}

// A registry view and the bitness of the programs that see it; 32-bit Windows has one.
struct View {
    REGSAM sam;
    bool b64;
    const char* pszName;
};

std::vector<View> Views() {
    if (!Is64BitWindows()) {
        return {{0, false, "registry"}};
    }
    return {{KEY_WOW64_64KEY, true, "64-bit view"}, {KEY_WOW64_32KEY, false, "32-bit view"}};
}

std::wstring Environment(const WCHAR* pszName) {
    WCHAR sz[MAX_PATH] = {};
    const DWORD cch = GetEnvironmentVariableW(pszName, sz, MAX_PATH);
    return cch > 0 && cch < MAX_PATH ? std::wstring(sz) : std::wstring();
}

// The version of the module's version block, as "a.b.c.d".
std::wstring ModuleVersion() {
    return CModuleRegistration::FileVersion(ModulePathBesideExecutable());
}

std::wstring SetupProgram(const char* pszFolder) {
    return HostFileForWindows(pszFolder) + L"\\Dravenholt_Virtual_Audio_Card_Setup_" +
           ModuleVersion() + L".exe";
}

struct JobRun {
    bool bFinished = false; // every process of the run ended in time
    DWORD dwExitCode = 0;   // of the program started
    DWORD dwMs = 0;
};

// Runs a command line in a job and waits until every process in it has ended: an uninstaller
// hands over to a copy of itself outside the folder it removes and returns at once.
JobRun RunToTheEnd(std::wstring commandLine) {
    JobRun run;
    HANDLE hJob = CreateJobObjectW(nullptr, nullptr);
    if (!hJob) {
        return run;
    }
    // What is left when we give up is ended with the job.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit = {};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(hJob, JobObjectExtendedLimitInformation, &limit, sizeof(limit));
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    const DWORD dwStarted = GetTickCount();
    if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                       nullptr, &startup, &process)) {
        const bool bInJob = AssignProcessToJobObject(hJob, process.hProcess) != FALSE;
        ResumeThread(process.hThread);
        while (bInJob && GetTickCount() - dwStarted < kSetupMs) {
            JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
            if (!QueryInformationJobObject(hJob, JobObjectBasicAccountingInformation, &info,
                                           sizeof(info), nullptr)) {
                break;
            }
            if (info.ActiveProcesses == 0) {
                run.bFinished = GetExitCodeProcess(process.hProcess, &run.dwExitCode) != FALSE;
                break;
            }
            Sleep(50);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    run.dwMs = GetTickCount() - dwStarted;
    CloseHandle(hJob);
    return run;
}

// Where an installation's files are: the install folder with the uninstaller, and the folders
// of the x64 files (none on 32-bit Windows) and the x86 files.
struct Layout {
    std::wstring folder;
    std::wstring x64Folder;
    std::wstring x86Folder;
};

Layout DefaultLayout() {
    if (!Is64BitWindows()) {
        const std::wstring folder = Environment(L"ProgramFiles") + L"\\" + kProduct;
        return {folder, L"", folder};
    }
    const std::wstring folder = Environment(L"ProgramW6432") + L"\\" + kProduct;
    return {folder, folder, Environment(L"ProgramFiles(x86)") + L"\\" + kProduct};
}

// A folder the user chose: on 64-bit Windows the 32-bit files go into x86 inside it.
Layout ChosenLayout() {
    const std::wstring folder = L"C:\\Dravenholt Card";
    return Is64BitWindows() ? Layout{folder, folder, folder + L"\\x86"}
                            : Layout{folder, L"", folder};
}

std::wstring StartMenuFolder() {
    return Environment(L"ProgramData") + L"\\Microsoft\\Windows\\Start Menu\\Programs\\" + kProduct;
}

std::wstring ModulePath(const Layout& layout, const View& view) {
    return view.b64 ? layout.x64Folder + L"\\Dravenholt_Virtual_Audio_Card_x64.ax"
                    : layout.x86Folder + L"\\Dravenholt_Virtual_Audio_Card_x86.ax";
}

// The vacard that plays: the 64-bit one where there is one.
std::string Player(const Layout& layout) {
    return ToUtf8((layout.x64Folder.empty() ? layout.x86Folder : layout.x64Folder) + L"\\vacard");
}

std::vector<std::wstring> InstalledFiles(const Layout& layout) {
    std::vector<std::wstring> files = {
        layout.folder + L"\\README.txt", layout.folder + L"\\uninstall.exe",
        layout.x86Folder + L"\\vacard.exe", StartMenuFolder() + L"\\" + kProduct + L" Console.lnk",
        StartMenuFolder() + L"\\README.lnk"};
    for (const View& view : Views()) {
        files.push_back(ModulePath(layout, view));
    }
    if (!layout.x64Folder.empty()) {
        files.push_back(layout.x64Folder + L"\\vacard.exe");
        files.push_back(layout.x64Folder + L"\\vacard-panel.exe");
        files.push_back(StartMenuFolder() + L"\\" + kProduct + L" Panel.lnk");
    }
    return files;
}

bool ReadMachineValue(const std::wstring& key, LPCWSTR name, REGSAM view, std::wstring* pText,
                      DWORD* pdw = nullptr) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &hKey) !=
        ERROR_SUCCESS) {
        return false;
    }
    BYTE buffer[2 * MAX_PATH + 2] = {};
    DWORD cb = sizeof(buffer) - 2;
    DWORD type = 0;
    const bool bRead = RegQueryValueExW(hKey, name, nullptr, &type, buffer, &cb) == ERROR_SUCCESS &&
                       type == (pdw ? REG_DWORD : REG_SZ);
    RegCloseKey(hKey);
    if (bRead && pdw) {
        memcpy(pdw, buffer, sizeof(DWORD));
    } else if (bRead) {
        *pText = reinterpret_cast<const WCHAR*>(buffer);
    }
    return bRead;
}

bool MachineKeyExists(const std::wstring& key, REGSAM view) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &hKey) !=
        ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(hKey);
    return true;
}

// The machine's settings that keep the card on while nothing plays, in every view a source
// reads them from; or none at all.
void ExpectKeptOn(bool bKeptOn) {
    const struct {
        LPCWSTR pszName;
        LPCWSTR pszValue;
    } values[] = {{CIdleSettings::WHEN_IDLE, L"silence"},
                  {CIdleSettings::IDLE_FORMAT, L"48000,16,2"}};
    for (const View& view : Views()) {
        for (const auto& v : values) {
            std::wstring text;
            EXPECT_EQ(bKeptOn, ReadMachineValue(CSettingsKey::KEY_PATH, v.pszName, view.sam, &text))
                << view.pszName << " " << ToUtf8(v.pszName);
            if (bKeptOn) {
                EXPECT_EQ(v.pszValue, text) << view.pszName;
            }
        }
    }
}

std::vector<std::wstring> SubKeys(HKEY hRoot, const std::wstring& key, REGSAM view) {
    std::vector<std::wstring> names;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(hRoot, key.c_str(), 0, KEY_READ | view, &hKey) != ERROR_SUCCESS) {
        return names;
    }
    WCHAR sz[256];
    for (DWORD i = 0;; ++i) {
        DWORD cch = 256;
        if (RegEnumKeyExW(hKey, i, sz, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        names.push_back(sz);
    }
    RegCloseKey(hKey);
    return names;
}

// Uninstall entries of the card in both views: Programs and Features lists each.
int UninstallEntries() {
    int n = 0;
    for (const View& view : Views()) {
        for (const std::wstring& name : SubKeys(HKEY_LOCAL_MACHINE, kUninstallRoot, view.sam)) {
            std::wstring display;
            n += ReadMachineValue(std::wstring(kUninstallRoot) + L"\\" + name, L"DisplayName",
                                  view.sam, &display) &&
                 display == kProduct;
        }
    }
    return n;
}

// The filter categories each class is entered in.
struct ClassEntries {
    const ModuleClass& moduleClass;
    std::vector<const GUID*> categories;
};
const ClassEntries kEntries[] = {
    {kModuleClasses[0], {&CLSID_LegacyAmFilterCategory, &CLSID_AudioRendererCategory}},
    {kModuleClasses[1], {&CLSID_LegacyAmFilterCategory, &CLSID_AudioInputDeviceCategory}},
};

// How many entries of a category lead to the class.
int CategoryEntries(REFGUID category, REFCLSID clsid, REGSAM view) {
    const std::wstring instances = ClassKey(category) + L"\\Instance";
    int n = 0;
    for (const std::wstring& name : SubKeys(HKEY_CLASSES_ROOT, instances, view)) {
        std::wstring entry;
        n += ReadRegistryString(instances + L"\\" + name, L"CLSID", &entry, view) &&
             lstrcmpiW(entry.c_str(), GuidString(clsid).c_str()) == 0;
    }
    return n;
}

// How many devices of this name the ffmpeg.exe of one bitness lists.
int ListedCards(const char* pszFfmpeg) {
    const ProgramRun run = RunProgram(
        HostFileForWindows(pszFfmpeg),
        {L"-hide_banner", L"-f", L"dshow", L"-list_devices", L"true", L"-i", L"dummy"}, 60000);
    EXPECT_TRUE(run.bFinished) << pszFfmpeg;
    int n = 0;
    const std::string name = "\"" + ToUtf8(kProduct) + "\"";
    for (size_t at = run.output.find(name); at != std::string::npos;
         at = run.output.find(name, at + 1)) {
        ++n;
    }
    return n;
}

void ExpectInstalled(const Layout& layout, bool bKeptOn = true) {
    // The bytes of the files in the installed folders; the shortcuts lie elsewhere.
    unsigned long long cbFiles = 0;
    unsigned long long cFiles = 0;
    const std::wstring startMenu = StartMenuFolder() + L"\\";
    for (const std::wstring& file : InstalledFiles(layout)) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        EXPECT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data))
            << ToUtf8(file);
        if (file.compare(0, startMenu.size(), startMenu) != 0) {
            cbFiles += data.nFileSizeLow;
            ++cFiles;
        }
    }
    for (const View& view : Views()) {
        for (const ClassEntries& c : kEntries) {
            std::wstring server;
            EXPECT_TRUE(ReadRegistryString(ClassKey(*c.moduleClass.pClsid) + L"\\InprocServer32",
                                           nullptr, &server, view.sam));
            EXPECT_EQ(0, lstrcmpiW(ModulePath(layout, view).c_str(), server.c_str()))
                << view.pszName << ": " << ToUtf8(server);
            for (const GUID* pCategory : c.categories) {
                EXPECT_EQ(1, CategoryEntries(*pCategory, *c.moduleClass.pClsid, view.sam))
                    << view.pszName << " " << ToUtf8(c.moduleClass.pszName) << " in "
                    << ToUtf8(GuidString(*pCategory));
            }
        }
    }
    EXPECT_EQ(1, UninstallEntries());
    const struct {
        LPCWSTR pszName;
        std::wstring value;
    } values[] = {
        {L"DisplayName", kProduct},
        {L"DisplayVersion", ModuleVersion()},
        {L"Publisher", L"Dravenholt"},
        {L"UninstallString", L"\"" + layout.folder + L"\\uninstall.exe\""},
        {L"QuietUninstallString", L"\"" + layout.folder + L"\\uninstall.exe\" /S"},
    };
    // The entry of a 64-bit program, in the 64-bit view (the only one on 32-bit Windows).
    for (const auto& v : values) {
        std::wstring text;
        EXPECT_TRUE(ReadMachineValue(kUninstallKey, v.pszName, KEY_WOW64_64KEY, &text))
            << ToUtf8(v.pszName);
        EXPECT_EQ(v.value, text) << ToUtf8(v.pszName);
    }
    // In KB, of the installed folders, whose sizes the setup program rounds down to whole KB:
    // at most 1 KB short for each file.
    DWORD dwKb = 0;
    EXPECT_TRUE(ReadMachineValue(kUninstallKey, L"EstimatedSize", KEY_WOW64_64KEY, nullptr, &dwKb));
    EXPECT_GE(dwKb, cbFiles / 1024 - cFiles) << cbFiles;
    EXPECT_LE(dwKb, cbFiles / 1024 + 64) << cbFiles;
    ExpectKeptOn(bKeptOn);
}

void ExpectNothingInstalled(const Layout& layout) {
    for (const std::wstring& file : InstalledFiles(layout)) {
        EXPECT_FALSE(FileExists(file)) << ToUtf8(file);
    }
    for (const std::wstring& folder : {layout.folder, layout.x86Folder, StartMenuFolder()}) {
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder.c_str())) << ToUtf8(folder);
    }
    EXPECT_EQ(0, UninstallEntries());
    for (const View& view : Views()) {
        EXPECT_FALSE(MachineKeyExists(L"Software\\Dravenholt", view.sam)) << view.pszName;
        for (const ClassEntries& c : kEntries) {
            EXPECT_FALSE(RegistryKeyExists(ClassKey(*c.moduleClass.pClsid), view.sam))
                << view.pszName << " " << ToUtf8(c.moduleClass.pszName);
            for (const GUID* pCategory : c.categories) {
                EXPECT_EQ(0, CategoryEntries(*pCategory, *c.moduleClass.pClsid, view.sam))
                    << view.pszName << " " << ToUtf8(c.moduleClass.pszName);
            }
        }
    }
}

// The ffmpeg.exe of every bitness the system runs lists the card so many times.
void ExpectListed(int count) {
    for (const View& view : Views()) {
        EXPECT_EQ(count, ListedCards(view.b64 ? DV_FFMPEG_X64 : DV_FFMPEG_X86)) << view.pszName;
    }
}

JobRun RunSetup(const char* pszFolder, const std::wstring& options) {
    const std::wstring setup = SetupProgram(pszFolder);
    EXPECT_TRUE(FileExists(setup)) << ToUtf8(setup);
    const JobRun run = RunToTheEnd(L"\"" + setup + L"\" " + options);
    EXPECT_TRUE(run.bFinished) << "the setup program did not end in time";
    std::printf("setup %s: exit code %lu after %lu ms\n", ToUtf8(options).c_str(),
                static_cast<unsigned long>(run.dwExitCode), static_cast<unsigned long>(run.dwMs));
    return run;
}

class SetupProgramTest : public ::testing::Test {
protected:
    TempDirectory m_dir;
};

TEST_F(SetupProgramTest, SilentInstallGivesEveryBitnessTheCard) {
    ASSERT_FALSE(ModuleVersion().empty());
    std::printf("%s Windows\n", Is64BitWindows() ? "64-bit" : "32-bit");
    ExpectNothingInstalled(DefaultLayout());
    EXPECT_EQ(0u, RunSetup(DV_SETUP_DIR, L"/S").dwExitCode);
    ExpectInstalled(DefaultLayout());
    ExpectListed(1);

    // Kept on, the card gives a recorder of every bitness started before any player a format at
    // once, and silence of it for the time it records.
    for (const View& view : Views()) {
        SCOPED_TRACE(view.pszName);
        const std::wstring silence = m_dir.Path(L"silence.wav");
        const ProgramRun ffmpeg =
            RunProgram(HostFileForWindows(view.b64 ? DV_FFMPEG_X64 : DV_FFMPEG_X86),
                       {L"-hide_banner", L"-loglevel", L"error", L"-f", L"dshow", L"-i",
                        std::wstring(L"audio=") + kProduct, L"-t", L"1", L"-c:a", L"pcm_s16le",
                        L"-y", silence},
                       60000);
        ASSERT_TRUE(ffmpeg.bFinished) << ffmpeg.output;
        EXPECT_EQ(0u, ffmpeg.dwExitCode) << ffmpeg.output;
        CWaveFormat recorded;
        const std::vector<BYTE> data = ReadWavData(silence, &recorded);
        EXPECT_TRUE(recorded == CWaveFormat::Make(48000, 2, 16, false))
            << ToUtf8(recorded.Describe());
        // ffmpeg ends within a packet of the time asked for.
        EXPECT_NEAR(recorded.BytesPerSecond(), data.size(), recorded.BytesPerSecond() / 10.0);
        EXPECT_EQ(data.end(),
                  std::find_if(data.begin(), data.end(), [](BYTE b) { return b != 0; }));
    }

    // The installed vacard plays (the 64-bit one where there is one), the 32-bit ffmpeg records:
    // what ffmpeg got must be the played bytes from wherever it joined the live stream.
    const CWaveFormat format = CWaveFormat::Make(44100, 2, 16, false);
    const std::vector<BYTE> pattern = CountingPattern(20 * format.BytesPerSecond());
    WriteWav(m_dir.Path(L"pattern.wav"), format, pattern);
    VacardProcess player({L"play", m_dir.Path(L"pattern.wav"), L"--seconds", L"20"},
                         Player(DefaultLayout()));
    ASSERT_TRUE(player.Says("Playing")) << player.Output();
    const std::wstring out = m_dir.Path(L"ffmpeg.wav");
    const ProgramRun ffmpeg = RunProgram(HostFileForWindows(DV_FFMPEG_X86),
                                         {L"-hide_banner", L"-loglevel", L"error", L"-f", L"dshow",
                                          L"-i", std::wstring(L"audio=") + kProduct, L"-t", L"2",
                                          L"-c:a", L"pcm_s16le", L"-y", out},
                                         60000);
    ASSERT_TRUE(ffmpeg.bFinished) << ffmpeg.output;
    EXPECT_EQ(0u, ffmpeg.dwExitCode) << ffmpeg.output;
    ExpectUnbroken(out, format, pattern, 0);
}

// Without the option the card waits for a player: the settings the installed version wrote go
// with it, and none are written.
TEST_F(SetupProgramTest, InstallingOverTheSameVersionLeavesOneRegistration) {
    EXPECT_EQ(0u, RunSetup(DV_SETUP_DIR, L"/S /WAITWHENIDLE").dwExitCode);
    ExpectInstalled(DefaultLayout(), false);
    ExpectListed(1);
}

// Run in place, the uninstaller waits and reports what it could not unregister: with a module
// gone it keeps the rest and fails. Installing over it repairs the card.
TEST_F(SetupProgramTest, AMissingModuleFailsTheUninstallAndInstallingOverRepairsIt) {
    const Layout layout = DefaultLayout();
    const View x86 = Views().back();
    ASSERT_TRUE(DeleteFileW(ModulePath(layout, x86).c_str()));
    // _?= must come last and unquoted, spaces and all.
    const JobRun run =
        RunToTheEnd(L"\"" + layout.folder + L"\\uninstall.exe\" /S _?=" + layout.folder);
    EXPECT_TRUE(run.bFinished);
    EXPECT_EQ(2u, run.dwExitCode);
    EXPECT_EQ(1, UninstallEntries());
    EXPECT_TRUE(FileExists(layout.folder + L"\\uninstall.exe"));
    EXPECT_TRUE(FileExists(layout.x86Folder + L"\\vacard.exe"));

    EXPECT_EQ(0u, RunSetup(DV_SETUP_DIR, L"/S").dwExitCode);
    ExpectInstalled(layout);
    ExpectListed(1);
}

// /D must come last and unquoted, spaces and all.
TEST_F(SetupProgramTest, AChosenFolderTakesTheInstallationOver) {
    EXPECT_EQ(0u, RunSetup(DV_SETUP_DIR, L"/S /D=" + ChosenLayout().folder).dwExitCode);
    ExpectInstalled(ChosenLayout());
    for (const std::wstring& folder : {DefaultLayout().folder, DefaultLayout().x86Folder}) {
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder.c_str())) << ToUtf8(folder);
    }
    ExpectListed(1);
}

// A recorder of the installed 32-bit vacard holds its module and its program file: the setup
// program stops before it changes anything, and the card stays as it was. Kept on, the card
// lets it record at once.
TEST_F(SetupProgramTest, AProgramUsingTheCardStopsTheSetupBeforeAnyChange) {
    VacardProcess recorder({L"record", m_dir.Path(L"take.wav"), L"--seconds", L"60"},
                           ToUtf8(ChosenLayout().x86Folder + L"\\vacard"));
    ASSERT_TRUE(recorder.Says("Recording")) << recorder.Output();
    EXPECT_EQ(4u, RunSetup(DV_SETUP_DIR, L"/S").dwExitCode);
    recorder.Kill();
    ExpectInstalled(ChosenLayout());
}

// A player of the installed vacard (the 64-bit one where there is one) holds its module and its
// program file: the uninstaller stops before it changes anything, whether it hands over to a
// copy of itself or runs in place and returns its exit code, and the card stays as it was.
TEST_F(SetupProgramTest, AProgramUsingTheCardStopsTheUninstallBeforeAnyChange) {
    const Layout layout = ChosenLayout();
    VacardProcess player({L"play", L"--tone", L"440", L"--seconds", L"60"}, Player(layout));
    ASSERT_TRUE(player.Says("Playing")) << player.Output();
    const std::wstring uninstall = L"\"" + layout.folder + L"\\uninstall.exe\" /S";
    const struct {
        std::wstring commandLine;
        DWORD dwExitCode; // handed over, the first program returns at once, before any check
    } runs[] = {{uninstall, 0}, {uninstall + L" _?=" + layout.folder, 4}};
    for (const auto& r : runs) {
        SCOPED_TRACE(ToUtf8(r.commandLine));
        const JobRun run = RunToTheEnd(r.commandLine);
        EXPECT_TRUE(run.bFinished);
        EXPECT_EQ(r.dwExitCode, run.dwExitCode);
        ExpectInstalled(layout);
    }
    player.Kill();
}

TEST_F(SetupProgramTest, SilentUninstallLeavesNothing) {
    const JobRun run = RunToTheEnd(L"\"" + ChosenLayout().folder + L"\\uninstall.exe\" /S");
    EXPECT_TRUE(run.bFinished);
    EXPECT_EQ(0u, run.dwExitCode);
    std::printf("uninstall /S: ended after %lu ms\n", static_cast<unsigned long>(run.dwMs));
    ExpectNothingInstalled(ChosenLayout());
    ExpectNothingInstalled(DefaultLayout());
    ExpectListed(0);
}

// Its x86 module names a DLL that does not exist, so regsvr32 cannot load it; on 64-bit Windows
// the x64 module registered before it must be unregistered again.
TEST_F(SetupProgramTest, AModuleThatCannotLoadFailsTheSetupAndLeavesNothing) {
    EXPECT_EQ(3u, RunSetup(DV_BROKEN_SETUP_DIR, L"/S").dwExitCode);
    ExpectNothingInstalled(DefaultLayout());
    ExpectListed(0);
}

} // namespace
