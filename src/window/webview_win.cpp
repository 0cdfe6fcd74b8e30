// The window on Windows: a Win32 window hosting Microsoft Edge WebView2. Written against the
// documented WebView2 SDK (WebView2.h, WebView2EnvironmentOptions.h); built only on Windows.

// windows.h first: the other Windows headers expect its declarations.
// clang-format off
#include <windows.h>

#include <dwmapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wrl.h>

#include <WebView2.h>
#include <WebView2EnvironmentOptions.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>

#include "window/webview.h"
#include "window/win_text.h"

namespace crovin::window {
namespace {

using Microsoft::WRL::Callback;
using Microsoft::WRL::ComPtr;
using Microsoft::WRL::Make;

// The WM_APP range is set aside for an application's own messages, so this number cannot clash
// with one that Windows sends.
constexpr UINT kDrainMessage = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"CrovinWindow";

// compare() clamps to the length of the text, so a text shorter than the prefix compares unequal
// instead of being read past its end.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Used by the WebView2 completion handlers. They run after create() has returned, when its error
// string can no longer report anything, so the process ends here with exit code 1.
[[noreturn]] void failStartup(const std::string& reason) {
  std::fprintf(stderr, "error while running Crovin: %s\n", reason.c_str());
  std::exit(1);
}

std::string hresultText(HRESULT hr) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "0x%08lX", static_cast<unsigned long>(hr));
  return buffer;
}

// The page's theme follows the system; the title bar follows it too.
bool systemUsesDarkTheme() {
  // Starts as 1 so that a missing or unreadable registry value leaves the light theme chosen.
  DWORD light = 1;
  DWORD size = sizeof(light);
  RegGetValueW(HKEY_CURRENT_USER,
               L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
               L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return light == 0;
}

// Start-up has two stages. create() makes the Win32 window and asks for WebView2, then the
// completion handlers run from the message loop in run() and finish in onController(). Until then
// controller_ and webview_ are null, and resize() and eval() allow for that. The window and the
// handlers keep a raw pointer to this object, so it must stay at one address while they can run.
class Win32WebView final : public WebView {
 public:
  explicit Win32WebView(WebViewConfig config) : config_(std::move(config)) {}

  // Returns false with a reason for failures seen at once; later ones end in failStartup(). The
  // order matters: the COM apartment must exist before WebView2 is started, and DPI awareness must
  // be set before any window is made or measured.
  bool create(std::string& error) {
    LPWSTR version = nullptr;
    if (FAILED(GetAvailableCoreWebView2BrowserVersionString(nullptr, &version)) ||
        version == nullptr) {
      error = "the Microsoft Edge WebView2 Runtime is not installed";
      return false;
    }
    CoTaskMemFree(version);
    // WebView2 needs a single-threaded apartment with a message loop, so the thread that calls
    // create() must also call run(). S_FALSE, for a thread already initialised this way, passes as
    // success.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
      error = "cannot initialise COM";
      return false;
    }
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    windowClass.lpfnWndProc = &Win32WebView::windowProc;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(1));
    RegisterClassExW(&windowClass);

    // The sizes are of the inner area in logical pixels; the frame is added around them.
    const RECT outer = outerRect(config_.width, config_.height, GetDpiForSystem());
    // The last argument carries this object to windowProc, which stores it during WM_NCCREATE.
    // Messages are handled before this call returns, while window_ is still null.
    window_ =
        CreateWindowExW(0, kWindowClass, toWide(config_.title).c_str(), WS_OVERLAPPEDWINDOW,
                        CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                        outer.bottom - outer.top, nullptr, nullptr, windowClass.hInstance, this);
    if (window_ == nullptr) {
      error = "cannot create the window";
      return false;
    }
    // The attribute is read as a four-byte BOOL, so a C++ bool would have the wrong size.
    const BOOL dark = systemUsesDarkTheme() ? TRUE : FALSE;
    DwmSetWindowAttribute(window_, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &dark, sizeof(dark));
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    SetForegroundWindow(window_);

    auto options = Make<CoreWebView2EnvironmentOptions>();
    if (config_.automation) {
      // WebDriver (msedgedriver) attaches to WebView2 through the remote debugging port.
      const char* port = std::getenv("CROVIN_AUTOMATION_PORT");
      const std::string arguments =
          std::string("--remote-debugging-port=") + (port != nullptr ? port : "9222");
      options->put_AdditionalBrowserArguments(toWide(arguments).c_str());
    }
    // Custom schemes are part of the environment's options and cannot be added once it exists, so
    // the registration has to come before the creation call below.
    ComPtr<ICoreWebView2EnvironmentOptions4> schemeOptions;
    if (SUCCEEDED(options.As(&schemeOptions))) {
      auto scheme = Make<CoreWebView2CustomSchemeRegistration>(toWide(config_.scheme).c_str());
      // Pages of the scheme count as a secure context, as https pages do, which many web APIs
      // require.
      scheme->put_TreatAsSecure(TRUE);
      scheme->put_HasAuthorityComponent(TRUE);
      const std::wstring origin = toWide(config_.scheme + "://localhost");
      LPCWSTR origins[] = {origin.c_str()};
      scheme->SetAllowedOrigins(1, origins);
      ICoreWebView2CustomSchemeRegistration* registrations[] = {scheme.Get()};
      schemeOptions->SetCustomSchemeRegistrations(1, registrations);
    }

    // The returned code only tells whether the start was accepted. The outcome reaches the handler
    // later, through the message loop, and the controller is then requested for window_, which
    // must already exist.
    const HRESULT hr = CreateCoreWebView2EnvironmentWithOptions(
        nullptr, toWide(config_.dataDir).c_str(), options.Get(),
        Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [this](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
              if (FAILED(result))
                failStartup("cannot start WebView2 (" + hresultText(result) + ")");
              // Holds a reference beyond the callback, because onResource() needs the environment
              // to build each response.
              environment_ = environment;
              return environment_->CreateCoreWebView2Controller(
                  window_,
                  Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                      [this](HRESULT created, ICoreWebView2Controller* controller) {
                        if (FAILED(created)) {
                          failStartup("cannot create the web view (" + hresultText(created) + ")");
                        }
                        onController(controller);
                        return S_OK;
                      })
                      .Get());
            })
            .Get());
    if (FAILED(hr)) {
      error = "cannot start WebView2 (" + hresultText(hr) + ")";
      return false;
    }
    // True means that the window exists and the start is under way, not that a page is loaded.
    return true;
  }

  void run() override {
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; the loop ends on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  void eval(const std::string& script) override {
    // Scripts that come before the web view exists are kept in order, and onController() runs
    // them. The script's result is not passed back.
    if (webview_) {
      webview_->ExecuteScript(toWide(script).c_str(), nullptr);
    } else {
      earlyScripts_.push_back(script);
    }
  }

  // Lets another thread hand work to the window's thread. The first task posts one message and
  // sets drainScheduled_; tasks added before the drain join the same batch, so three quick calls
  // cost one message. With no window yet the task just waits in the queue, and the flag stays
  // clear so that a later call can still post the message.
  void post(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(task));
    if (!drainScheduled_ && window_ != nullptr) {
      drainScheduled_ = true;
      PostMessageW(window_, kDrainMessage, 0, 0);
    }
  }

  void* nativeWindow() override { return window_; }

  void startWindowDrag() override {
    if (window_ == nullptr) return;
    // Hand the held left button to the system as a press on the title bar: it moves the window.
    ReleaseCapture();
    // DefWindowProcW answers this with the system's move loop, so the call returns only when the
    // drag is over.
    SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  }

  void toggleMaximize() override {
    if (window_ == nullptr) return;
    ShowWindow(window_, IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE);
  }

 private:
  // Scales a logical inner size to the given DPI, where 96 means 100 %, and then adds the frame.
  // At 144 DPI, 1280 by 820 becomes 1920 by 1230 before the frame. The frame pushes left and top
  // below zero, so callers take the differences of the edges as the size.
  static RECT outerRect(int width, int height, UINT dpi) {
    RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), 96),
              MulDiv(height, static_cast<int>(dpi), 96)};
    AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    return rect;
  }

  bool allowedUri(const std::string& uri) const {
    const std::string& origin = config_.pageOrigin;
    return uri == origin || startsWith(uri, origin + "/") || uri == "about:blank" ||
           uri == "about:srcdoc";
  }

  // Runs once the controller exists. Settings, the start script and all handlers are put in place
  // before Navigate(), since the first page could otherwise load without the bridge script or send
  // requests that nobody answers.
  void onController(ICoreWebView2Controller* controller) {
    controller_ = controller;
    controller_->get_CoreWebView2(&webview_);
    // WM_SIZE messages that came before the controller existed had no effect, so the first bounds
    // are set here.
    resize();

    ComPtr<ICoreWebView2Settings> settings;
    webview_->get_Settings(&settings);
    settings->put_AreDevToolsEnabled(config_.devtools ? TRUE : FALSE);
    settings->put_AreDefaultContextMenusEnabled(config_.devtools ? TRUE : FALSE);
    // ScriptDialogOpening, handled below, is raised only while the default dialogs are off.
    settings->put_AreDefaultScriptDialogsEnabled(FALSE);  // alert goes to the native box
    settings->put_IsStatusBarEnabled(FALSE);

    // The script runs in each new document before the document's own scripts, so the page can rely
    // on it from its first line.
    webview_->AddScriptToExecuteOnDocumentCreated(toWide(config_.initScript).c_str(), nullptr);

    const std::wstring filter = toWide(config_.scheme + "://localhost/*");
    // WebResourceRequested is raised only for addresses that match a filter.
    webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    webview_->add_WebResourceRequested(
        Callback<ICoreWebView2WebResourceRequestedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
              return onResource(args);
            })
            .Get(),
        nullptr);

    webview_->add_WebMessageReceived(
        Callback<ICoreWebView2WebMessageReceivedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
              // Only top-level documents reach this event; check that it is our own origin.
              LPWSTR source = nullptr;
              args->get_Source(&source);
              const std::string uri = toUtf8(source);
              CoTaskMemFree(source);
              // The source is the full address of the document, so a page of our origin has a
              // slash after it. Other messages are dropped without an error.
              if (!startsWith(uri, config_.pageOrigin + "/")) return S_OK;
              LPWSTR text = nullptr;
              // Fails when the page posted something other than a string; such a message is
              // ignored.
              if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
              const std::string message = toUtf8(text);
              CoTaskMemFree(text);
              if (config_.onMessage) config_.onMessage(message);
              return S_OK;
            })
            .Get(),
        nullptr);

    // Shared by the top-level and the frame handlers. A null address becomes an empty string,
    // which is not an allowed address, so that navigation is cancelled.
    auto refuseForeign = [this](ICoreWebView2NavigationStartingEventArgs* args) {
      LPWSTR uri = nullptr;
      args->get_Uri(&uri);
      const bool allowed = allowedUri(toUtf8(uri));
      CoTaskMemFree(uri);
      if (!allowed) args->put_Cancel(TRUE);
      return S_OK;
    };
    // A file dropped on the page, which did not take the drop itself, arrives as a top-level
    // navigation to its file: URI: refused like any other, and handed to the app to open.
    auto takeDroppedFile = [this](ICoreWebView2NavigationStartingEventArgs* args) {
      LPWSTR uri = nullptr;
      args->get_Uri(&uri);
      wchar_t path[MAX_PATH * 4];
      DWORD length = static_cast<DWORD>(std::size(path));
      const bool isFile = uri != nullptr && _wcsnicmp(uri, L"file:", 5) == 0 &&
                          SUCCEEDED(PathCreateFromUrlW(uri, path, &length, 0));
      CoTaskMemFree(uri);
      if (isFile && config_.onFileDropped) config_.onFileDropped(toUtf8(path));
    };
    webview_->add_NavigationStarting(
        Callback<ICoreWebView2NavigationStartingEventHandler>(
            [refuseForeign, takeDroppedFile](ICoreWebView2*,
                                             ICoreWebView2NavigationStartingEventArgs* args) {
              takeDroppedFile(args);
              return refuseForeign(args);
            })
            .Get(),
        nullptr);
    // Frames get the origin check alone: a file: address inside a frame is cancelled but not
    // handed to the app.
    webview_->add_FrameNavigationStarting(
        Callback<ICoreWebView2NavigationStartingEventHandler>(
            [refuseForeign](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              return refuseForeign(args);
            })
            .Get(),
        nullptr);
    webview_->add_NewWindowRequested(
        Callback<ICoreWebView2NewWindowRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              args->put_Handled(TRUE);  // handled by opening nothing
              return S_OK;
            })
            .Get(),
        nullptr);
    webview_->add_ContentLoading(Callback<ICoreWebView2ContentLoadingEventHandler>(
                                     [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                       if (config_.onNewDocument) config_.onNewDocument();
                                       return S_OK;
                                     })
                                     .Get(),
                                 nullptr);
    // The page's script waits until this handler returns. A dialog that is not accepted counts as
    // dismissed, so confirm() then gives false, and prompt(), which has no branch here, gives
    // null.
    webview_->add_ScriptDialogOpening(
        Callback<ICoreWebView2ScriptDialogOpeningEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
              COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
              args->get_Kind(&kind);
              LPWSTR text = nullptr;
              args->get_Message(&text);
              const std::string message = toUtf8(text);
              CoTaskMemFree(text);
              if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT) {
                if (config_.onAlert) config_.onAlert(message);
              } else if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM ||
                         kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) {
                // The box runs its own message loop, so posted tasks can run through windowProc
                // while it is open.
                if (MessageBoxW(window_, toWide(message).c_str(), L"Crovin",
                                MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
                  args->Accept();
                }
              }
              return S_OK;
            })
            .Get(),
        nullptr);

    webview_->Navigate(toWide(config_.startUrl).c_str());
    // webview_ is set by now, so eval() passes each script on and does not append to the vector
    // being walked.
    for (const std::string& script : earlyScripts_) eval(script);
    earlyScripts_.clear();
  }

  HRESULT onResource(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    args->get_Request(&request);
    LPWSTR uriText = nullptr;
    request->get_Uri(&uriText);
    std::string uri = toUtf8(uriText);
    CoTaskMemFree(uriText);
    const std::string origin = config_.scheme + "://localhost";
    SchemeResponse answer{404, "text/plain; charset=utf-8", "not found"};
    if (startsWith(uri, origin + "/")) answer = config_.serve(uri.substr(origin.size()));

    ComPtr<IStream> stream;
    // SHCreateMemStream copies the bytes, so the stream does not depend on the answer's lifetime.
    // Attach takes over the reference it returns without adding a second one.
    stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                    static_cast<UINT>(answer.body.size())));
    const std::wstring headers = L"Content-Type: " + toWide(answer.contentType);
    ComPtr<ICoreWebView2WebResourceResponse> response;
    environment_->CreateWebResourceResponse(stream.Get(), answer.status,
                                            answer.status == 200 ? L"OK" : L"Not Found",
                                            headers.c_str(), &response);
    args->put_Response(response.Get());
    return S_OK;
  }

  void resize() {
    if (!controller_) return;
    RECT bounds;
    GetClientRect(window_, &bounds);
    controller_->put_Bounds(bounds);
  }

  // Takes the whole queue under the lock but runs the tasks outside it. A task can therefore call
  // post() without deadlock, and as the flag is already cleared, its new task gets a message of
  // its own.
  void drainQueue() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      tasks.swap(queue_);
      drainScheduled_ = false;
    }
    for (auto& task : tasks) task();
  }

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // The pointer given to CreateWindowExW arrives here. The message then goes on to
    // DefWindowProcW, whose result lets the creation continue.
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32WebView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Some messages, such as the first WM_GETMINMAXINFO, come before WM_NCCREATE, when no object
    // is stored yet.
    if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
      case WM_SIZE:
        self->resize();
        return 0;
      // Worked out afresh at the window's current DPI: at 192 DPI a minimum of 940 by 600 becomes
      // 1880 by 1200 plus the frame.
      case WM_GETMINMAXINFO: {
        const RECT minimum =
            outerRect(self->config_.minWidth, self->config_.minHeight, GetDpiForWindow(hwnd));
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = minimum.right - minimum.left;
        info->ptMinTrackSize.y = minimum.bottom - minimum.top;
        return 0;
      }
      // Windows suggests a rectangle that suits the new monitor's DPI. Taking it changes the size,
      // and the WM_SIZE that follows refits the web view.
      case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case kDrainMessage:
        self->drainQueue();
        return 0;
      case WM_DESTROY:
        // Puts WM_QUIT in the queue, which ends the loop in run().
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
  }

  WebViewConfig config_;
  HWND window_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  std::vector<std::string> earlyScripts_;

  // Guards queue_ and drainScheduled_, which post() may touch from another thread.
  std::mutex queueMutex_;
  std::deque<std::function<void()>> queue_;
  bool drainScheduled_ = false;
};

}  // namespace

std::string userDataDir(const std::string& appId) {
  PWSTR local = nullptr;
  std::string base;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
    base = toUtf8(local);
  }
  // The buffer must be freed even when the lookup failed, and freeing null does nothing.
  CoTaskMemFree(local);
  return base + "\\" + appId;
}

// Returns null with the reason in error if create() fails. The view keeps its own copy of the
// config.
std::unique_ptr<WebView> createWebView(const WebViewConfig& config, std::string& error) {
  auto view = std::make_unique<Win32WebView>(config);
  if (!view->create(error)) return nullptr;
  return view;
}

}  // namespace crovin::window
