// Start-up and idle memory of the desktop app against a bare WebKitGTK window, in one run.
//
//   crovin-window-bench [--runs N] [--app PATH] [--bare PATH]
//
// Starts its own Xvfb (black root) on a free display. For each run it starts the program and polls
// the screen until the first page pixel appears: a pixel that is neither the black root nor the
// white/grey of an empty window or web view. That time is "start to first painted pixel". After 3 s
// of idling it sums the proportional set size (PSS) of the program and all of its descendant
// processes (the web and network processes). Runs alternate between the two programs; medians and
// their ratios are printed.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
  double firstPaintMs = -1;
  double pssMb = -1;
};

pid_t startXvfb(std::string& display) {
  int number = 70;
  while (fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) ++number;
  display = ":" + std::to_string(number);
  pid_t pid = fork();
  if (pid == 0) {
    int nullFd = open("/dev/null", O_WRONLY);
    dup2(nullFd, 2);
    execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1400x900x24", "-br", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

pid_t startProgram(const std::string& path, const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& item : env) putenv(strdup(item.c_str()));
    int nullFd = open("/dev/null", O_WRONLY);
    dup2(nullFd, 1);
    dup2(nullFd, 2);
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

bool isPagePixel(unsigned long pixel) {
  const unsigned long rgb = pixel & 0xffffff;
  return rgb != 0x000000 && rgb != 0xffffff && rgb != 0xf6f5f4 && rgb != 0xfafafa;
}

bool pagePainted(Display* x, Window root) {
  XImage* image = XGetImage(x, root, 0, 0, 1280, 820, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool painted = false;
  for (int y = 4; y < 820 && !painted; y += 8) {
    for (int col = 4; col < 1280; col += 8) {
      if (isPagePixel(XGetPixel(image, col, y))) {
        painted = true;
        break;
      }
    }
  }
  XDestroyImage(image);
  return painted;
}

std::vector<pid_t> descendants(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t closeParen = line.rfind(')');
    if (closeParen == std::string::npos) continue;
    std::istringstream rest(line.substr(closeParen + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    children.emplace(parent, static_cast<pid_t>(std::stol(name)));
  }
  std::vector<pid_t> all = {root};
  for (size_t i = 0; i < all.size(); ++i) {
    auto range = children.equal_range(all[i]);
    for (auto it = range.first; it != range.second; ++it) all.push_back(it->second);
  }
  return all;
}

double pssMb(pid_t root) {
  double kb = 0;
  for (pid_t pid : descendants(root)) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
      if (line.rfind("Pss:", 0) == 0) {
        kb += std::atof(line.c_str() + 4);
        break;
      }
    }
  }
  return kb / 1024.0;
}

void stopTree(pid_t root) {
  std::vector<pid_t> tree = descendants(root);
  for (pid_t pid : tree) kill(pid, SIGTERM);
  int status;
  waitpid(root, &status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (pid_t pid : tree) kill(pid, SIGKILL);
}

Sample measure(Display* x, const std::string& program, const std::vector<std::string>& env) {
  Window root = DefaultRootWindow(x);
  Sample sample;
  const auto start = Clock::now();
  pid_t pid = startProgram(program, env);
  while (Clock::now() - start < std::chrono::seconds(30)) {
    if (pagePainted(x, root)) {
      sample.firstPaintMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  sample.pssMb = pssMb(pid);
  stopTree(pid);
  // Let the screen go black again before the next run.
  while (pagePainted(x, root)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binDir = fs::absolute(argv[0]).parent_path().string();
  std::string app = binDir + "/crovin";
  std::string bare = binDir + "/crovin-bare-window";
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--app") app = argv[i + 1];
    if (flag == "--bare") bare = argv[i + 1];
  }

  std::string display;
  pid_t xvfb = startXvfb(display);
  if (xvfb < 0) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  Display* x = nullptr;
  for (int attempt = 0; attempt < 50 && x == nullptr; ++attempt) {
    x = XOpenDisplay(display.c_str());
    if (x == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (x == nullptr) {
    std::fprintf(stderr, "cannot open display %s\n", display.c_str());
    kill(xvfb, SIGTERM);
    return 1;
  }
  char dataTemplate[] = "/tmp/crovin-window-bench-XXXXXX";
  const std::string dataHome = mkdtemp(dataTemplate);
  const std::vector<std::string> env = {"DISPLAY=" + display, "XDG_DATA_HOME=" + dataHome,
                                        "XDG_CACHE_HOME=" + dataHome + "/cache", "GDK_BACKEND=x11"};

  // One unmeasured start of each warms the file cache and creates the data folder.
  measure(x, app, env);
  measure(x, bare, env);
  std::vector<double> appPaint, barePaint, appPss, barePss;
  for (int i = 0; i < runs; ++i) {
    Sample a = measure(x, app, env);
    Sample b = measure(x, bare, env);
    std::printf("run %d: app %.0f ms %.1f MB | bare %.0f ms %.1f MB\n", i + 1, a.firstPaintMs,
                a.pssMb, b.firstPaintMs, b.pssMb);
    std::fflush(stdout);
    appPaint.push_back(a.firstPaintMs);
    barePaint.push_back(b.firstPaintMs);
    appPss.push_back(a.pssMb);
    barePss.push_back(b.pssMb);
  }
  XCloseDisplay(x);
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  fs::remove_all(dataHome);

  const double paintRatio = median(appPaint) / median(barePaint);
  const double pssRatio = median(appPss) / median(barePss);
  std::printf(
      "start to first painted pixel (median of %d): app %.0f ms, bare WebKitGTK %.0f ms, "
      "ratio %.2f (goal <= 1.3)\n",
      runs, median(appPaint), median(barePaint), paintRatio);
  std::printf(
      "idle PSS, all processes (median of %d): app %.1f MB, bare WebKitGTK %.1f MB, "
      "ratio %.2f (goal <= 1.3)\n",
      runs, median(appPss), median(barePss), pssRatio);
  return 0;
}
