/*
 * Runs a child program with its output redirected into two pipes. runProcess builds a quoted
 * command line, starts and registers the child, then reads stdout on the calling thread while a
 * second thread reads stderr. stopAllProcesses uses the same mutex, handle set and flag to
 * terminate registered children and block new ones.
 */
#include <windows.h>

#include <mutex>
#include <set>
#include <thread>

#include "process.h"

namespace crovin::server {

namespace {
std::wstring widen(const std::string& text) {
  if (text.empty()) return L"";
  // The first call only measures. Lengths are passed explicitly, so no terminating null is counted
  // or written.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Quotes one argument the way the C runtime's command-line parser reads it back.
std::wstring quoteArgument(const std::wstring& arg) {
  // An empty argument still needs quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else if (c == L'"') {
      // Backslashes are special only before a quote: each is doubled, and one more escapes the
      // quote. One backslash and a quote thus become three backslashes and a quote.
      out.append(backslashes * 2 + 1, L'\\');
      out += c;
      backslashes = 0;
    } else {
      out.append(backslashes, L'\\');
      out += c;
      backslashes = 0;
    }
  }
  // Trailing backslashes now stand before the closing quote, so they are doubled to keep it from
  // being escaped.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// Reads until the end of the pipe or until `sink` says stop (false).
bool drain(HANDLE pipe, const std::function<bool(const char*, size_t)>& sink) {
  char buffer[65536];
  DWORD n = 0;
  // ReadFile fails once the write ends are closed and the pipe is empty, which is the normal way
  // out.
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    if (!sink(buffer, n)) return false;
  }
  return true;
}

// Children still running, so a stopping service can end them.
std::mutex runningMutex;
std::set<HANDLE> running;
bool stopping = false;
}  // namespace

void stopAllProcesses() {
  std::lock_guard<std::mutex> lock(runningMutex);
  stopping = true;
  for (HANDLE process : running) TerminateProcess(process, 1);
}

std::string toolPath(const std::string& toolDir, const std::string& name) {
  if (toolDir.empty()) return name + ".exe";
  const char last = toolDir.back();
  return toolDir + (last == '\\' || last == '/' ? "" : "\\") + name + ".exe";
}

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::function<bool(const char*, size_t)>& onStdout) {
  ProcessResult result;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  CreatePipe(&outRead, &outWrite, &inherit, 0);
  CreatePipe(&errRead, &errWrite, &inherit, 0);
  // The pipes were created inheritable for the child's sake; the read ends belong to this process
  // alone.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine;
  for (const auto& arg : argv) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += quoteArgument(widen(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION info{};
  BOOL started = FALSE;
  {
    // Held across start and registration, so a stop cannot slip between them and miss the new
    // child.
    std::lock_guard<std::mutex> lock(runningMutex);
    if (!stopping) {
      started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                               CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    }
    if (started) running.insert(info.hProcess);
  }
  // While this process held a write end, the reads would not reach the end of the pipe.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!started) {
    result.launchError =
        "cannot start " + argv[0] + " (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
  }
  // ReadFile blocks, so stderr needs its own thread; otherwise a child filling that pipe would
  // stall while stdout is being read.
  std::thread errReader([&] {
    drain(errRead, [&](const char* data, size_t n) {
      result.stderrText.append(data, n);
      return true;
    });
  });
  try {
    result.stopped = !drain(outRead, [&](const char* data, size_t n) {
      if (onStdout) return onStdout(data, n);
      result.stdoutText.append(data, n);
      return true;
    });
  } catch (...) {
    // An exception from the callback becomes a stop. Letting it pass would destroy errReader while
    // still joinable, which ends the whole program.
    result.stopped = true;
  }
  // Must precede the join: a child left running could keep stderr open and errReader waiting.
  if (result.stopped) TerminateProcess(info.hProcess, 1);
  errReader.join();
  WaitForSingleObject(info.hProcess, INFINITE);
  {
    std::lock_guard<std::mutex> lock(runningMutex);
    // Unregistered before the handle is closed, so stopAllProcesses never uses a closed handle.
    running.erase(info.hProcess);
  }
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  result.exitCode = static_cast<int>(code);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  CloseHandle(outRead);
  CloseHandle(errRead);
  return result;
}

}  // namespace crovin::server
