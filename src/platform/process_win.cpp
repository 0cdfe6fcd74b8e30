#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/os.h"
#include "platform/process.h"
#include "platform/win_text.h"

namespace crovin {

struct ChildProcess::Impl {
  HANDLE process = nullptr;
  DWORD pid = 0;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

namespace {

// Inheritable handles exist only between their creation and CreateProcessW; holding this lock
// over that span keeps a concurrent start from leaking them into its child.
std::mutex& spawnLock() {
  static std::mutex lock;
  return lock;
}

// Every child joins this job; the system ends the job's processes when its last handle closes,
// which happens when the host ends in any way, so no child outlives it.
HANDLE hostJob() {
  static const HANDLE job = [] {
    HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
    if (created != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      ::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return created;
  }();
  return job;
}

// The children started here and not released yet, by id, each with a handle of its own: a
// process handle keeps naming its process, so killProcess can never reach a later process
// that was given a released child's id.
std::mutex liveChildrenLock;
std::unordered_map<DWORD, HANDLE> liveChildren;

void rememberChild(DWORD pid, HANDLE process) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), &copy,
                         PROCESS_TERMINATE | SYNCHRONIZE, FALSE, 0)) {
    return;
  }
  std::lock_guard<std::mutex> lock(liveChildrenLock);
  liveChildren[pid] = copy;
}

void forgetChild(DWORD pid) {
  std::lock_guard<std::mutex> lock(liveChildrenLock);
  const auto found = liveChildren.find(pid);
  if (found == liveChildren.end()) return;
  ::CloseHandle(found->second);
  liveChildren.erase(found);
}

void closeHandle(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  handle = nullptr;
}

Result<ChildProcess> launchError(DWORD code) {
  return Result<ChildProcess>::fail(osErrorText(static_cast<int>(code)));
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool hasExtension(const std::wstring& name) {
  const auto slash = name.find_last_of(L"\\/");
  const auto dot = name.find_last_of(L'.');
  return dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
}

std::wstring folderOfModule() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return std::wstring();
    if (got < path.size()) {
      path.resize(got);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring systemFolder(UINT (*query)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH];
  const UINT got = query(buffer, MAX_PATH);
  return got > 0 && got < MAX_PATH ? std::wstring(buffer, got) : std::wstring();
}

UINT windowsFolder(LPWSTR buffer, UINT size) { return ::GetWindowsDirectoryW(buffer, size); }
UINT system32Folder(LPWSTR buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); }

// A bare name is searched, with ".exe" appended when it has no extension, in the program's
// folder, the system folder, the Windows folder, then PATH; never in the working folder. A path
// without an extension is tried with ".exe" first, then as given.
std::optional<std::wstring> resolveProgram(const std::wstring& program) {
  const bool bare = program.find_first_of(L"\\/:") == std::wstring::npos;
  if (!bare) {
    if (!hasExtension(program) && isFile(program + L".exe")) return program + L".exe";
    return program;
  }
  const std::wstring name = hasExtension(program) ? program : program + L".exe";
  std::vector<std::wstring> folders = {folderOfModule(), systemFolder(system32Folder),
                                       systemFolder(windowsFolder)};
  const DWORD needed = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (needed > 0) {
    std::wstring path(needed, L'\0');
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), needed));
    size_t begin = 0;
    while (begin <= path.size()) {
      size_t end = path.find(L';', begin);
      if (end == std::wstring::npos) end = path.size();
      std::wstring folder = path.substr(begin, end - begin);
      if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
        folder = folder.substr(1, folder.size() - 2);
      }
      folders.push_back(folder);
      begin = end + 1;
    }
  }
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    const std::wstring candidate = folder + L"\\" + name;
    if (isFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// Quotes one argument so the child's C runtime splits it back out unchanged.
void appendArgument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  const bool quote = argument.empty() || argument.find_first_of(L" \t\"") != std::wstring::npos;
  if (!quote) {
    line += argument;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// An inheritable handle for one of the child's standard streams; `readEnd` receives the
// host's end of a pipe.
HANDLE childStream(Stream mode, DWORD standard, bool forInput, HANDLE* readEnd) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  switch (mode) {
    case Stream::inherit: {
      const HANDLE own = ::GetStdHandle(standard);
      if (own == nullptr || own == INVALID_HANDLE_VALUE) return nullptr;
      HANDLE copy = nullptr;
      ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS);
      return copy;
    }
    case Stream::null:
      return ::CreateFileW(L"NUL", forInput ? GENERIC_READ : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                           nullptr);
    case Stream::pipe: {
      HANDLE read = nullptr;
      HANDLE write = nullptr;
      if (!::CreatePipe(&read, &write, &inheritable, 0)) return INVALID_HANDLE_VALUE;
      ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
      *readEnd = read;
      return write;
    }
  }
  return nullptr;
}

long readSome(HANDLE pipe, char* buffer, std::size_t size) {
  if (pipe == nullptr) return 0;
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (::ReadFile(pipe, buffer, want, &got, nullptr)) return static_cast<long>(got);
  return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

void readAll(HANDLE pipe, std::string& into) {
  char buffer[65536];
  for (;;) {
    const long got = readSome(pipe, buffer, sizeof buffer);
    if (got <= 0) return;
    into.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
  if (!impl_) return;
  closeHandle(impl_->output);
  closeHandle(impl_->error);
  if (impl_->process != nullptr) ::WaitForSingleObject(impl_->process, INFINITE);
  release();
}

Result<ChildProcess> ChildProcess::start(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const LaunchOptions& options) {
  const std::wstring wideProgram = widen(program);
  const auto resolved = resolveProgram(wideProgram);
  if (!resolved) return Result<ChildProcess>::fail("program not found");

  std::wstring commandLine;
  appendArgument(commandLine, wideProgram);
  for (const auto& arg : args) appendArgument(commandLine, widen(arg));

  auto impl = std::make_unique<Impl>();
  std::lock_guard<std::mutex> lock(spawnLock());
  HANDLE input = childStream(options.input == Stream::pipe ? Stream::null : options.input,
                             STD_INPUT_HANDLE, true, nullptr);
  HANDLE output = childStream(options.output, STD_OUTPUT_HANDLE, false, &impl->output);
  HANDLE error = childStream(options.error, STD_ERROR_HANDLE, false, &impl->error);
  auto closeChildEnds = [&] {
    closeHandle(input);
    closeHandle(output);
    closeHandle(error);
  };
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE ||
      error == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    closeChildEnds();
    closeHandle(impl->output);
    closeHandle(impl->error);
    return launchError(code);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job, so it cannot start a process of its own outside it.
  const BOOL started = ::CreateProcessW(resolved->c_str(), commandLine.data(), nullptr, nullptr,
                                        TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &info);
  const DWORD code = ::GetLastError();
  closeChildEnds();
  if (!started) {
    closeHandle(impl->output);
    closeHandle(impl->error);
    return launchError(code);
  }
  if (hostJob() != nullptr) ::AssignProcessToJobObject(hostJob(), info.hProcess);
  ::ResumeThread(info.hThread);
  ::CloseHandle(info.hThread);
  impl->process = info.hProcess;
  impl->pid = info.dwProcessId;
  rememberChild(info.dwProcessId, info.hProcess);
  return Result<ChildProcess>::ok(ChildProcess(std::move(impl)));
}

std::uint32_t ChildProcess::pid() const { return impl_->pid; }

long ChildProcess::readOutput(char* buffer, std::size_t size) {
  return readSome(impl_->output, buffer, size);
}

void ChildProcess::closeOutput() { closeHandle(impl_->output); }

long ChildProcess::readError(char* buffer, std::size_t size) {
  return readSome(impl_->error, buffer, size);
}

Result<CapturedOutput> ChildProcess::drain() {
  CapturedOutput captured;
  // Anonymous pipes cannot be waited on together: the error stream gets a thread of its own.
  std::thread errorReader;
  if (impl_->error != nullptr) {
    errorReader = std::thread([this, &captured] { readAll(impl_->error, captured.error); });
  }
  readAll(impl_->output, captured.output);
  if (errorReader.joinable()) errorReader.join();
  closeHandle(impl_->output);
  closeHandle(impl_->error);
  return Result<CapturedOutput>::ok(std::move(captured));
}

Result<ExitStatus> ChildProcess::wait() {
  if (::WaitForSingleObject(impl_->process, INFINITE) != WAIT_OBJECT_0) {
    return Result<ExitStatus>::fail(osErrorText(static_cast<int>(::GetLastError())));
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(impl_->process, &code)) {
    return Result<ExitStatus>::fail(osErrorText(static_cast<int>(::GetLastError())));
  }
  return Result<ExitStatus>::ok(ExitStatus{code == 0, exitCodeText(code)});
}

// The process id stays reserved until this handle is closed.
void ChildProcess::release() {
  closeHandle(impl_->output);
  closeHandle(impl_->error);
  if (impl_->process != nullptr) forgetChild(impl_->pid);
  closeHandle(impl_->process);
}

Result<Unit> killProcess(std::uint32_t pid) {
  std::lock_guard<std::mutex> lock(liveChildrenLock);
  const auto found = liveChildren.find(static_cast<DWORD>(pid));
  if (found == liveChildren.end()) return Result<Unit>::ok(Unit{});
  // Refused access means the process is on its way out already.
  if (!::TerminateProcess(found->second, 1) && ::GetLastError() != ERROR_ACCESS_DENIED) {
    return Result<Unit>::fail(osErrorText(static_cast<int>(::GetLastError())));
  }
  return Result<Unit>::ok(Unit{});
}

Result<std::chrono::microseconds> processCpuTime(std::uint32_t pid) {
  using Micros = std::chrono::microseconds;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) {
    return Result<Micros>::fail(osErrorText(static_cast<int>(::GetLastError())));
  }
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  const BOOL read = ::GetProcessTimes(process, &created, &exited, &kernel, &user);
  const DWORD error = ::GetLastError();
  ::CloseHandle(process);
  if (!read) return Result<Micros>::fail(osErrorText(static_cast<int>(error)));
  // Both in units of 100 ns.
  auto hundredsOfNs = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return Result<Micros>::ok(
      Micros(static_cast<Micros::rep>((hundredsOfNs(kernel) + hundredsOfNs(user)) / 10)));
}

Result<Unit> startDetached(const std::string& program, const std::vector<std::string>& args) {
  // As for children: a path without an extension names the ".exe".
  std::wstring wideProgram = widen(program);
  if (std::filesystem::path(wideProgram).extension().empty()) wideProgram += L".exe";
  std::wstring commandLine;
  appendArgument(commandLine, wideProgram);
  for (const auto& arg : args) appendArgument(commandLine, widen(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // No inherited handles, no console, a process group of its own: closing the editor's console
  // or window does not end it.
  const DWORD flags =
      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
  if (!::CreateProcessW(wideProgram.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags,
                        nullptr, nullptr, &startup, &info)) {
    return Result<Unit>::fail("could not start " + program + ": " +
                              osErrorText(static_cast<int>(::GetLastError())));
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return Result<Unit>::ok({});
}

}  // namespace crovin
