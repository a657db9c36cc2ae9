// Benchmarks of launcher.exe, printed as figures (nothing here passes or
// fails on a time):
//   launch    whole launches through a launcher copy, against an empty
//             program, the child started directly and a batch-file wrapper;
//   manifest  whole launches with runfiles manifests of 8, 200,000 and
//             1,000,000 lines, and the launcher's peak memory, against a
//             floor that only reads the file into memory; and with 40,000
//             lines of keys made to collide, against ordinary ones;
//   size      the size of launcher.exe, its parts and the DLLs it imports.
// Starts are paced: a Wine process started right after another one overlaps
// that one's teardown, which splits the times into two clusters. Variants run
// in interleaved rounds, so that every ratio is taken within a round, and
// each ratio is printed with its spread over the rounds.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "src/main/cpp/entry/wide_main.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/colliding_keys.h"
#include "test/support/test_support.h"
#include "tools/make_launcher/launch_data_writer.h"

namespace kelvo {
namespace bench {
namespace {

using testing::ModulePath;
using testing::TempDir;
using testing::TestBinary;
using testing::ToUtf8;
using testing::WithForwardSlashes;
using trune_util::AutoHandle;

// The pause before each start, long enough for the previous process's
// teardown to end.
constexpr DWORD kPaceMs = 100;

// ---- Small helpers ----

double NowMs() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / frequency;
}

struct Spread {
  double min, p25, median, p75, max;
};

// Nearest-rank quantiles of the samples.
Spread Summarize(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    size_t i = static_cast<size_t>(q * (samples.size() - 1) + 0.5);
    return samples[i];
  };
  return {samples.front(), at(0.25), at(0.5), at(0.75), samples.back()};
}

void PrintSpreadHeader(const char* unit) {
  std::printf("  %-44s %9s %9s %9s %9s %9s  (%s)\n", "", "min", "p25",
              "median", "p75", "max", unit);
}

void PrintSpread(const std::string& label, const Spread& s) {
  std::printf("  %-44s %9.2f %9.2f %9.2f %9.2f %9.2f\n", label.c_str(), s.min,
              s.p25, s.median, s.p75, s.max);
}

// A ratio taken within each round, printed as its median and the range of
// its middle half. The verdict holds against that range, so that noise alone
// does not flip it: met when even p75 is within the limit, NOT met when even
// p25 is beyond it, and "within the noise" otherwise.
void PrintRatio(const std::string& figure, const std::vector<double>& rounds,
                const char* goal, double limit) {
  const Spread s = Summarize(rounds);
  const char* verdict = s.p75 <= limit  ? "met"
                        : s.p25 > limit ? "NOT met"
                                        : "within the noise";
  std::printf("  %-44s %9.3f  [%.3f to %.3f]  goal %s: %s\n", figure.c_str(),
              s.median, s.p25, s.p75, goal, verdict);
}

void PrintFigure(const std::string& figure, const std::vector<double>& rounds,
                 const char* unit) {
  const Spread s = Summarize(rounds);
  std::printf("  %-44s %9.2f  [%.2f to %.2f] %s\n", figure.c_str(), s.median,
              s.p25, s.p75, unit);
}

// The values of one figure, round by round, from those of others.
std::vector<double> PerRound(size_t rounds,
                             const std::function<double(size_t)>& value) {
  std::vector<double> out;
  for (size_t r = 0; r < rounds; ++r) out.push_back(value(r));
  return out;
}

// Reports a failure and gives false, so that callers return and their
// temporary directories go with them.
bool Failed(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "launcher_bench: %s\n", what.c_str());
  std::fflush(stderr);
  return false;
}

bool Write(const std::wstring& path, const std::string& bytes) {
  return testing::WriteFileBytes(path, bytes) ||
         Failed("cannot write " + ToUtf8(path));
}

// Sets (or, for an empty value, removes) a variable of this process, which
// the children started afterwards inherit.
void SetVariable(const wchar_t* name, const std::wstring& value) {
  SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

double Mib(uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// ---- The chart ----

// One bar: a median with the range of the middle half, and, where a goal
// puts one, the limit.
struct Bar {
  std::string label;
  Spread spread;
  double limit = 0;
};

// A panel of bars in one unit; the panels of one unit share one scale, so
// that bars of different panels compare by length.
struct ChartGroup {
  std::string title;
  std::string unit;  // "ms", "MiB", "KiB"
  std::vector<Bar> bars;
};

std::string Escaped(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '&') {
      out += "&amp;";
    } else if (ch == '<') {
      out += "&lt;";
    } else if (ch == '>') {
      out += "&gt;";
    } else {
      out += ch;
    }
  }
  return out;
}

std::string Formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

// An axis from 0 to a round value at or above `top`, in steps of 1, 2 or 5
// times a power of ten, at most about six of them.
struct Axis {
  double end = 1, step = 1;
};

Axis AxisFor(double top) {
  if (top <= 0) return {};
  const double rough = top / 6;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = 10 * power;
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= rough) {
      step = m * power;
      break;
    }
  }
  return {std::ceil(top / step - 1e-9) * step, step};
}

// The width of a text in the chart's font, estimated generously (digits of
// a sans-serif font are about 0.6 em wide), so that placements that rely on
// it keep their distance.
double TextWidth(const std::string& text, double font_size) {
  return 0.64 * font_size * static_cast<double>(text.size());
}

// Where a bar's figure stands, in x: past the bar and its spread when that
// keeps it short of a limit that the figure is within (a reader takes a
// figure beyond the dash for one beyond the goal); otherwise inside the
// bar, ending where its spread begins; failing that, just short of the
// limit. A figure beyond its limit goes past everything.
struct FigurePlace {
  double x;      // the end of the text when `inside`, else its start
  bool inside;   // white, anchored at its end
};

FigurePlace PlaceFigure(double origin, double bar_end, double p25_end,
                        double p75_end, double limit_end, bool within_limit,
                        double text_width) {
  const double kGap = 5;
  const double outside = std::max(bar_end, p75_end) + kGap;
  if (limit_end < 0 || !within_limit ||
      outside + text_width + kGap <= limit_end) {
    return {outside, false};
  }
  const double inside_end = std::min(bar_end, p25_end) - kGap;
  if (inside_end - text_width >= origin + kGap) return {inside_end, true};
  return {limit_end - kGap - text_width, false};
}

// A horizontal bar chart of the figures printed, a shared scale per unit,
// each panel with its axis; `title` says where the figures come from.
std::string ChartSvg(const std::string& title,
                     const std::vector<ChartGroup>& groups) {
  const double kWidth = 960, kOrigin = 340, kPlot = 540;
  const double kFont = 13, kSmallFont = 11;
  const int kBarHeight = 16, kRow = 26, kLimitLabelRoom = 14;
  std::vector<std::pair<std::string, double>> tops;  // per unit
  for (const ChartGroup& g : groups) {
    auto top = std::find_if(tops.begin(), tops.end(),
                            [&](const auto& t) { return t.first == g.unit; });
    if (top == tops.end()) top = tops.insert(tops.end(), {g.unit, 0.0});
    for (const Bar& b : g.bars) {
      top->second = std::max({top->second, b.spread.p75, b.limit});
    }
  }
  auto axis_of = [&](const std::string& unit) {
    for (const auto& t : tops) {
      if (t.first == unit) return AxisFor(t.second);
    }
    return Axis{};
  };

  std::string body;
  char line[768];
  int y = 48;
  for (const ChartGroup& g : groups) {
    const Axis axis = axis_of(g.unit);
    const double scale = kPlot / axis.end;
    std::snprintf(line, sizeof(line),
                  "<text x=\"10\" y=\"%d\" font-weight=\"bold\">%s, %s</text>\n",
                  y + 14, Escaped(g.title).c_str(), Escaped(g.unit).c_str());
    body += line;
    y += 24;
    const int rows_top = y;
    std::string rows;
    for (const Bar& b : g.bars) {
      if (b.limit > 0) y += kLimitLabelRoom;
      const double bar_end = kOrigin + b.spread.median * scale;
      const double p25_end = kOrigin + b.spread.p25 * scale;
      const double p75_end = kOrigin + b.spread.p75 * scale;
      const double limit_end = b.limit > 0 ? kOrigin + b.limit * scale : -1;
      std::snprintf(line, sizeof(line),
                    "<text x=\"%.0f\" y=\"%d\" text-anchor=\"end\">%s</text>\n"
                    "<rect x=\"%.0f\" y=\"%d\" width=\"%.1f\" height=\"%d\" "
                    "fill=\"#4a7ab5\"/>\n",
                    kOrigin - 8, y + 13, Escaped(b.label).c_str(), kOrigin, y,
                    bar_end - kOrigin, kBarHeight);
      rows += line;
      if (b.spread.p75 > b.spread.p25) {
        std::snprintf(line, sizeof(line),
                      "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" "
                      "stroke=\"#222\" stroke-width=\"1.5\"/>\n",
                      p25_end, p75_end, y + kBarHeight / 2, y + kBarHeight / 2);
        rows += line;
      }
      if (b.limit > 0) {
        const std::string limit_text = "goal \xe2\x89\xa4 " +
                                       Formatted("%.1f", b.limit);
        // Centred on the dash, but kept clear of the bar labels and of the
        // right edge.
        const double half = TextWidth(limit_text, kSmallFont) / 2;
        const double limit_label_x =
            std::min(std::max(limit_end, kOrigin + half), kWidth - 4 - half);
        std::snprintf(line, sizeof(line),
                      "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" "
                      "stroke=\"#c0392b\" stroke-width=\"2\" "
                      "stroke-dasharray=\"4 2\"/>\n"
                      "<text x=\"%.1f\" y=\"%d\" font-size=\"%.0f\" "
                      "fill=\"#c0392b\" text-anchor=\"middle\">%s</text>\n",
                      limit_end, limit_end, y - 3, y + kBarHeight + 3,
                      limit_label_x, y - 5, kSmallFont, limit_text.c_str());
        rows += line;
      }
      const std::string figure = Formatted("%.1f", b.spread.median);
      const FigurePlace place =
          PlaceFigure(kOrigin, bar_end, p25_end, p75_end, limit_end,
                      b.spread.median <= b.limit, TextWidth(figure, kFont));
      std::snprintf(line, sizeof(line),
                    "<text x=\"%.1f\" y=\"%d\" fill=\"%s\"%s>%s</text>\n",
                    place.x, y + 13, place.inside ? "white" : "#222",
                    place.inside ? " text-anchor=\"end\"" : "", figure.c_str());
      rows += line;
      y += kRow;
    }
    // The grid goes under the bars; the axis below them, with its values.
    const int axis_y = y - (kRow - kBarHeight) + 4;
    for (double v = 0; v <= axis.end + axis.step / 2; v += axis.step) {
      const double x = kOrigin + v * scale;
      std::snprintf(line, sizeof(line),
                    "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" "
                    "stroke=\"#ddd\"/>\n"
                    "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" "
                    "stroke=\"#444\"/>\n"
                    "<text x=\"%.1f\" y=\"%d\" font-size=\"%.0f\" "
                    "fill=\"#444\" text-anchor=\"middle\">%s</text>\n",
                    x, x, rows_top - 4, axis_y, x, x, axis_y, axis_y + 4, x,
                    axis_y + 16, kSmallFont, Formatted("%g", v).c_str());
      body += line;
    }
    std::snprintf(line, sizeof(line),
                  "<line x1=\"%.0f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" "
                  "stroke=\"#444\"/>\n"
                  "<text x=\"%.1f\" y=\"%d\" font-size=\"%.0f\" "
                  "fill=\"#444\">%s</text>\n",
                  kOrigin, kOrigin + kPlot, axis_y, axis_y,
                  kOrigin + kPlot + 14, axis_y + 16, kSmallFont,
                  Escaped(g.unit).c_str());
    body += line;
    body += rows;
    y = axis_y + 34;
  }
  const int height = y + 20;
  std::string svg;
  std::snprintf(line, sizeof(line),
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" "
                "height=\"%d\" font-family=\"sans-serif\" font-size=\"%.0f\">\n"
                "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
                "<text x=\"10\" y=\"24\" font-size=\"16\" "
                "font-weight=\"bold\">%s</text>\n",
                kWidth, height, kFont, Escaped(title).c_str());
  svg += line;
  svg += body;
  std::snprintf(line, sizeof(line),
                "<text x=\"10\" y=\"%d\" fill=\"#555\">Bars: medians; black "
                "lines: p25 to p75 over the rounds; red dashes: the goal's "
                "limit, its value above the dash.</text>\n</svg>\n",
                height - 14);
  svg += line;
  return svg;
}

// The chart's title: what ran the figures, and when. Under Wine the times
// are Wine's process starts, not those of Windows, so the title says so.
std::string ChartTitle() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  char date[32];
  std::snprintf(date, sizeof(date), "%04u-%02u-%02u",
                static_cast<unsigned>(now.wYear),
                static_cast<unsigned>(now.wMonth),
                static_cast<unsigned>(now.wDay));
  const std::string wine = testing::WineVersion();
  return "launcher.exe benchmarks, " + std::string(date) + ": figures from " +
         (wine.empty() ? std::string("Windows")
                       : "Wine " + wine + " (not Windows)");
}

// ---- Starting programs ----

// Runs a command line with the standard streams on NUL, after the pause;
// gives the time from CreateProcessW to the end of the wait, in
// milliseconds, and the exit code.
bool TimedRun(const std::wstring& command_line, double* ms,
              uint32_t* exit_code) {
  Sleep(kPaceMs);
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  AutoHandle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device.Get();
  startup.hStdOutput = null_device.Get();
  startup.hStdError = null_device.Get();
  std::wstring mutable_line = command_line;
  PROCESS_INFORMATION info = {};
  double start = NowMs();
  if (!CreateProcessW(nullptr, &mutable_line[0], nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &info)) {
    return Failed("cannot start " + ToUtf8(command_line) + ", error " +
                  std::to_string(GetLastError()));
  }
  AutoHandle process(info.hProcess), thread(info.hThread);
  WaitForSingleObject(process.Get(), INFINITE);
  *ms = NowMs() - start;
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  *exit_code = code;
  return true;
}

struct Variant {
  std::string label;
  std::wstring command_line;
  std::wstring record_file;  // the recorder's output; empty: no recorder
  std::vector<double> samples;  // one a round, in round order
};

// Interleaved rounds, the order rotated each round, after warm-up rounds
// that fill the file cache.
bool RunRounds(std::vector<Variant>* variants, int rounds, int warm_up) {
  const size_t n = variants->size();
  for (int round = -warm_up; round < rounds; ++round) {
    const size_t shift = static_cast<size_t>(round + warm_up);
    for (size_t k = 0; k < n; ++k) {
      Variant& v = (*variants)[(k + shift) % n];
      SetVariable(testing::kRecorderOutVar, v.record_file);
      double ms = 0;
      uint32_t code = 0;
      if (!TimedRun(v.command_line, &ms, &code)) return false;
      if (code != 0) {
        return Failed(v.label + ": exit code " + std::to_string(code));
      }
      if (round >= 0) v.samples.push_back(ms);
    }
  }
  SetVariable(testing::kRecorderOutVar, L"");
  return true;
}

// ---- Launcher copies and manifests ----

// One manifest line of about 100 bytes: a logical path in the workspace and
// the absolute path of an output file, every 16th file name with non-ASCII
// letters (two-byte and three-byte UTF-8).
std::string ManifestLine(uint32_t i) {
  static const char* const kNames[] = {"file_", "module_", "données_",
                                       "データ_"};
  const char* name = kNames[(i % 16 == 15) ? 2 + (i / 16) % 2 : (i / 7) % 2];
  std::string package = "pkg" + std::to_string(i % 997) + "/sub" +
                        std::to_string(i % 13);
  std::string file = name + std::to_string(i) + (i % 3 ? ".py" : ".dat");
  std::string real_dir = package;
  std::replace(real_dir.begin(), real_dir.end(), '/', '\\');
  return "main/src/" + package + "/" + file +
         " C:\\build\\out\\x64-opt\\bin\\src\\" + real_dir + "\\" + file +
         "\n";
}

// A manifest of `lines` lines in all: generated ones, with the lines that
// the launch needs (the interpreter, the program) in the middle.
std::string ManifestText(uint32_t lines, const std::string& needed) {
  const uint32_t needed_lines = static_cast<uint32_t>(
      std::count(needed.begin(), needed.end(), '\n'));
  const uint32_t generated = lines - needed_lines;
  std::string text;
  text.reserve(static_cast<size_t>(lines) * 104);
  for (uint32_t i = 0; i < generated; ++i) {
    if (i == generated / 2) text += needed;
    text += ManifestLine(i);
  }
  return text;
}

// A Python launcher copy PROGRAM.exe, its interpreter a runfiles path
// resolved through the manifest beside it.
bool MakePythonCopy(
    const std::wstring& program,
    const std::wstring& launcher = TestBinary(L"launcher.exe")) {
  std::string error;
  return tools::WriteLauncherCopy(
             launcher, program + L".exe",
             tools::EncodeLaunchRecords(
                 {"binary_type=Python", "workspace_name=main",
                  "symlink_runfiles_enabled=0",
                  "python_bin_path=main/tools/python.exe", "use_zip_file=0"}),
             &error) ||
         Failed(error);
}

std::wstring SystemDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  return std::wstring(buffer, n);
}

std::wstring Command(const std::wstring& program) {
  return testing::Quoted(program);
}

// The launcher copy runs without runfiles variables: it finds its manifest
// beside itself, as in a normal run.
void ClearRunfilesVariables() {
  SetVariable(L"RUNFILES_MANIFEST_FILE", L"");
  SetVariable(L"RUNFILES_DIR", L"");
  SetVariable(L"RUNFILES_MANIFEST_ONLY", L"");
}

// ---- Launch overhead ----

bool BenchLaunch(int rounds, const std::wstring& baseline_launcher,
                 std::vector<ChartGroup>* chart) {
  TempDir dir;
  const std::wstring bin = dir.Sub(L"bin");
  const std::wstring interpreter = dir.Sub(L"tools\\python.exe");
  testing::MakeDirs(bin);
  testing::MakeDirs(dir.Sub(L"tools"));
  testing::MakeDirs(dir.Sub(L"records"));
  if (!testing::CopyFileTo(TestBinary(L"recorder.exe"), interpreter)) {
    return Failed("cannot copy recorder.exe");
  }
  const std::wstring program = bin + L"\\prog";
  if (!Write(program, "print('hello')\n")) return false;
  if (!MakePythonCopy(program)) return false;
  const std::string needed = "main/tools/python.exe " + ToUtf8(interpreter) +
                             "\nmain/prog " + ToUtf8(program) + "\n";
  const std::string manifest = ManifestText(8, needed);
  if (!Write(program + L".exe.runfiles_manifest", manifest)) return false;

  // The same copy made from the baseline launcher.exe, for the comparison.
  const std::wstring baseline = bin + L"\\baseline";
  if (!baseline_launcher.empty()) {
    std::string error;
    std::string copy;
    if (!testing::ReadFileBytes(program + L".exe", &copy)) {
      return Failed("cannot read the launcher copy");
    }
    std::string base_image;
    if (!testing::ReadFileBytes(baseline_launcher, &base_image)) {
      return Failed("cannot read " + ToUtf8(baseline_launcher));
    }
    std::string own_image;
    if (!testing::ReadFileBytes(TestBinary(L"launcher.exe"), &own_image)) {
      return Failed("cannot read launcher.exe");
    }
    // The launch data is what the copy holds past launcher.exe's bytes.
    if (!Write(baseline + L".exe", base_image + copy.substr(own_image.size())) ||
        !Write(baseline + L".exe.runfiles_manifest", manifest)) {
      return false;
    }
  }

  // The usual hand-written alternative: a batch file that sets the same
  // runfiles variables and starts the interpreter.
  if (!Write(bin + L"\\prog.bat",
             "@set RUNFILES_MANIFEST_ONLY=1\r\n"
             "@set RUNFILES_MANIFEST_FILE=%~dpn0.exe.runfiles_manifest\r\n"
             "@\"" + ToUtf8(interpreter) + "\" \"%~dpn0\" %*\r\n"
             "@exit /b %ERRORLEVEL%\r\n")) {
    return false;
  }

  const std::wstring args = L" --flag value";
  std::vector<Variant> variants = {
      {"(e) empty program started directly",
       Command(TestBinary(L"bench_child.exe")), L"", {}},
      {"(a) recorder.exe started directly",
       Command(interpreter) + L" " + testing::Quoted(program) + args,
       dir.Sub(L"records\\direct.txt"), {}},
      {"(b) launcher copy, Python, 8-line manifest",
       Command(program + L".exe") + args, dir.Sub(L"records\\launcher.txt"),
       {}},
      {"(c) cmd.exe running a .bat wrapper",
       Command(SystemDirectory() + L"\\cmd.exe") + L" /d /c " +
           testing::Quoted(bin + L"\\prog.bat") + args,
       dir.Sub(L"records\\batch.txt"), {}},
      {"(d) launcher copy, --print_launcher_command",
       Command(program + L".exe") + args + L" --print_launcher_command", L"",
       {}},
  };
  if (!baseline_launcher.empty()) {
    variants.push_back({"(b0) as (b), baseline launcher.exe",
                        Command(baseline + L".exe") + args,
                        dir.Sub(L"records\\baseline.txt"), {}});
  }

  ClearRunfilesVariables();
  const int kWarmUp = 3;
  if (!RunRounds(&variants, rounds, kWarmUp)) return false;

  // Every timed run must really have reached the child.
  for (const Variant& v : variants) {
    if (v.record_file.empty()) continue;
    size_t runs = testing::ReadRecordedRuns(v.record_file).size();
    if (runs != static_cast<size_t>(rounds + kWarmUp)) {
      return Failed(v.label + ": the child ran " + std::to_string(runs) +
                    " times, expected " + std::to_string(rounds + kWarmUp));
    }
  }

  std::printf("== Launch overhead: %d interleaved rounds (+%d warm-up), "
              "starts %lu ms apart, CreateProcessW to end of wait\n",
              rounds, kWarmUp, static_cast<unsigned long>(kPaceMs));
  PrintSpreadHeader("ms");
  ChartGroup group{"Whole launches, 8-line manifest", "ms", {}};
  for (const Variant& v : variants) {
    const Spread s = Summarize(v.samples);
    PrintSpread(v.label, s);
    group.bars.push_back({v.label, s, 0});
  }
  const std::vector<double>& e = variants[0].samples;
  const std::vector<double>& a = variants[1].samples;
  const std::vector<double>& b = variants[2].samples;
  // The goal for (b) drawn in ms: 1.10 times the median of (a).
  group.bars[2].limit = 1.10 * Summarize(a).median;
  chart->push_back(group);
  const std::vector<double>& c = variants[3].samples;
  const std::vector<double>& d = variants[4].samples;
  const size_t n = e.size();
  std::printf("\n  per round: median [p25 to p75]\n");
  PrintFigure("d-e: the launcher's own work",
              PerRound(n, [&](size_t r) { return d[r] - e[r]; }), "ms");
  PrintFigure("b-a: added by the launcher",
              PerRound(n, [&](size_t r) { return b[r] - a[r]; }), "ms");
  PrintFigure("a-e: the child's own run",
              PerRound(n, [&](size_t r) { return a[r] - e[r]; }), "ms");
  PrintRatio("b/a", PerRound(n, [&](size_t r) { return b[r] / a[r]; }),
             "<= 1.10", 1.10);
  PrintRatio("b/c", PerRound(n, [&](size_t r) { return b[r] / c[r]; }),
             "< 1", 1.0);
  if (!baseline_launcher.empty()) {
    const std::vector<double>& b0 = variants[5].samples;
    PrintRatio("b/b0: against the baseline launcher.exe",
               PerRound(n, [&](size_t r) { return b[r] / b0[r]; }),
               "<= 1 (not slower)", 1.0);
  }
  std::printf("\n");
  return true;
}

// ---- Big manifests, as whole launches ----

struct ManifestCase {
  uint32_t lines;
  std::wstring program;  // the launcher copy, without ".exe"
  uint64_t bytes = 0;
  std::vector<double> peak_mib;
};

// Starts the launcher copy once with its child reporting the launcher's
// peak working set; gives it in bytes.
bool LauncherPeak(const std::wstring& program, uint64_t* peak) {
  Sleep(kPaceMs);
  testing::ProcessOptions options;
  options.timeout_ms = 600000;
  options.set_env[L"KELVO_BENCH_PARENT_MEMORY"] = L"1";
  testing::ProcessResult run =
      testing::RunProcess(Command(program + L".exe"), options);
  const size_t at = run.stdout_bytes.find("parent_peak=");
  if (!run.started || run.exit_code != 0 || at == std::string::npos) {
    return Failed("peak run of " + ToUtf8(program) + " failed with exit code " +
                  std::to_string(run.exit_code) + ": " + run.stderr_bytes);
  }
  *peak = std::strtoull(run.stdout_bytes.c_str() + at + 12, nullptr, 10);
  return *peak != 0 || Failed("no peak working set for " + ToUtf8(program));
}

// With a baseline launcher.exe, the 1,000,000-line launch also goes through
// a copy made from it, with the same manifest.
bool BenchManifest(int rounds, const std::wstring& baseline_launcher,
                   std::vector<ChartGroup>* chart) {
  TempDir dir;
  const std::wstring bin = dir.Sub(L"bin");
  const std::wstring interpreter = dir.Sub(L"tools\\python.exe");
  testing::MakeDirs(bin);
  testing::MakeDirs(dir.Sub(L"tools"));
  // The interpreter does nothing, so that the launch is the launcher's.
  if (!testing::CopyFileTo(TestBinary(L"bench_child.exe"), interpreter)) {
    return Failed("cannot copy bench_child.exe");
  }
  std::vector<ManifestCase> cases = {{8, L"", 0, {}},
                                     {200000, L"", 0, {}},
                                     {1000000, L"", 0, {}}};
  for (ManifestCase& c : cases) {
    c.program = bin + L"\\prog" + std::to_wstring(c.lines);
    if (!Write(c.program, "print('hello')\n")) return false;
    if (!MakePythonCopy(c.program)) return false;
    const std::string text =
        ManifestText(c.lines, "main/tools/python.exe " + ToUtf8(interpreter) +
                                  "\nmain/prog " + ToUtf8(c.program) + "\n");
    if (!Write(c.program + L".exe.runfiles_manifest", text)) return false;
    c.bytes = text.size();
  }
  const ManifestCase& small = cases[0];
  const ManifestCase& middle = cases[1];
  const ManifestCase& big = cases[2];
  const std::wstring reader = Command(TestBinary(L"bench_child.exe"));

  std::vector<Variant> variants = {
      {"empty program started directly", reader, L"", {}},
      {"read the 1M-line file (one ReadFile buffer)",
       reader + L" " +
           testing::Quoted(L"--read=" + big.program +
                           L".exe.runfiles_manifest"),
       L"",
       {}},
  };
  for (const ManifestCase& c : cases) {
    variants.push_back({"launch, " + std::to_string(c.lines) + "-line manifest",
                        Command(c.program + L".exe"), L"", {}});
  }
  if (!baseline_launcher.empty()) {
    const std::wstring program = bin + L"\\prog_baseline";
    if (!Write(program, "print('hello')\n") ||
        !MakePythonCopy(program, baseline_launcher) ||
        !testing::CopyFileTo(big.program + L".exe.runfiles_manifest",
                             program + L".exe.runfiles_manifest")) {
      return Failed("cannot make the baseline launcher's 1M-line copy");
    }
    variants.push_back({"as the 1000000-line launch, baseline launcher.exe",
                        Command(program + L".exe"), L"", {}});
  }
  ClearRunfilesVariables();
  if (!RunRounds(&variants, rounds, 1)) return false;
  for (int round = 0; round < rounds; ++round) {
    for (ManifestCase& c : cases) {
      uint64_t peak = 0;
      if (!LauncherPeak(c.program, &peak)) return false;
      c.peak_mib.push_back(Mib(peak));
    }
  }

  std::printf("== Manifests: whole launches, %d interleaved rounds (+1 "
              "warm-up), starts %lu ms apart; the child does nothing\n",
              rounds, static_cast<unsigned long>(kPaceMs));
  for (const ManifestCase& c : cases) {
    std::printf("  %7u lines: %6.1f MiB, %.1f bytes a line\n", c.lines,
                Mib(c.bytes), static_cast<double>(c.bytes) / c.lines);
  }
  std::printf("\n");
  PrintSpreadHeader("ms");
  for (const Variant& v : variants) PrintSpread(v.label, Summarize(v.samples));
  std::printf("\n");
  PrintSpreadHeader("MiB, the launcher's peak working set");
  for (const ManifestCase& c : cases) {
    PrintSpread("launch, " + std::to_string(c.lines) + "-line manifest",
                Summarize(c.peak_mib));
  }

  const std::vector<double>& empty = variants[0].samples;
  const std::vector<double>& read = variants[1].samples;
  const std::vector<double>& t8 = variants[2].samples;
  const std::vector<double>& t200k = variants[3].samples;
  const std::vector<double>& t1m = variants[4].samples;
  const size_t n = empty.size();
  const std::vector<double> floor =
      PerRound(n, [&](size_t r) { return read[r] - empty[r]; });
  std::printf("\n  per round: median [p25 to p75]\n");
  PrintFigure("floor: reading the 1,000,000-line file", floor, "ms");
  PrintFigure("launch 1,000,000 lines - launch 8 lines",
              PerRound(n, [&](size_t r) { return t1m[r] - t8[r]; }), "ms");
  PrintFigure("launch 8 lines - empty program",
              PerRound(n, [&](size_t r) { return t8[r] - empty[r]; }), "ms");
  PrintRatio("(launch 1M - launch 8) / floor",
             PerRound(n, [&](size_t r) {
               return (t1m[r] - t8[r]) / std::max(floor[r], 0.001);
             }),
             "<= 0.5", 0.5);
  // The reader's memory does not grow with the file: the 1M-line launch's
  // peak within 16 MiB of the 8-line launch's.
  PrintRatio("(peak 1M - peak 8) / 16 MiB",
             PerRound(static_cast<size_t>(rounds),
                      [&](size_t r) {
                        return (big.peak_mib[r] - small.peak_mib[r]) / 16;
                      }),
             "<= 1", 1.0);
  const double limit_mib = Summarize(small.peak_mib).median + 16;
  // Linear growth: the cost of a line above 8 lines, at 1,000,000 lines
  // against at 200,000 lines; 1 is linear.
  PrintRatio("per-line cost, 1M against 200k lines",
             PerRound(n,
                      [&](size_t r) {
                        const double line_1m =
                            (t1m[r] - t8[r]) / (big.lines - small.lines);
                        const double line_200k =
                            (t200k[r] - t8[r]) / (middle.lines - small.lines);
                        return line_1m / line_200k;
                      }),
             "<= 1 (linear)", 1.0);
  if (!baseline_launcher.empty()) {
    const std::vector<double>& t1m0 = variants[5].samples;
    PrintRatio("launch 1M against the baseline launcher.exe",
               PerRound(n, [&](size_t r) { return t1m[r] / t1m0[r]; }),
               "<= 1 (not slower)", 1.0);
  }
  std::printf("\n");

  ChartGroup group{"Manifests: whole launches", "ms", {}};
  const Spread floor_spread = Summarize(floor);
  for (const Variant& v : variants) {
    Bar bar{v.label, Summarize(v.samples), 0};
    if (&v.samples == &t1m) {
      bar.limit = Summarize(t8).median + 0.5 * floor_spread.median;
    }
    group.bars.push_back(bar);
  }
  chart->push_back(group);
  ChartGroup memory{"The launcher's peak working set", "MiB", {}};
  for (const ManifestCase& c : cases) {
    memory.bars.push_back({std::to_string(c.lines) + "-line manifest",
                           Summarize(c.peak_mib),
                           &c == &big ? limit_mib : 0});
  }
  chart->push_back(memory);
  return true;
}

// ---- A flooded manifest ----

// Whole launches with a manifest of logical paths that all share one slot
// and tag under the unseeded hash of earlier launchers, against one of
// ordinary paths of the same number and length; with a baseline
// launcher.exe, its copies too.
bool BenchManifestFlood(int rounds, const std::wstring& baseline_launcher) {
  constexpr size_t kLines = 40000;
  TempDir dir;
  const std::wstring interpreter = dir.Sub(L"python.exe");
  if (!testing::CopyFileTo(TestBinary(L"bench_child.exe"), interpreter)) {
    return Failed("cannot copy bench_child.exe");
  }
  const std::vector<std::string> colliding =
      testing::CollidingKeys(kLines, 20);
  std::vector<std::string> ordinary;
  for (size_t i = 0; i < kLines; ++i) {
    char key[32];
    std::snprintf(key, sizeof(key), "flood/ab%08u", static_cast<unsigned>(i));
    ordinary.push_back(key);
  }
  std::vector<Variant> variants;
  auto add = [&](const char* name, const std::vector<std::string>& keys,
                 const std::wstring& launcher, const std::string& which) {
    const std::wstring program =
        dir.Sub(testing::FromUtf8(name + ("_" + which)));
    std::string text = "main/tools/python.exe " + ToUtf8(interpreter) +
                       "\nmain/prog " + ToUtf8(program) + "\n";
    for (const std::string& key : keys) text += key + " C:\\r\\x.py\n";
    if (!Write(program, "") || !MakePythonCopy(program, launcher) ||
        !Write(program + L".exe.runfiles_manifest", text)) {
      return false;
    }
    variants.push_back({std::string("launch, 40,000 ") + name + " keys" +
                            (which == "own" ? "" : ", baseline launcher"),
                        Command(program + L".exe"), L"", {}});
    return true;
  };
  const std::wstring own = TestBinary(L"launcher.exe");
  if (!add("colliding", colliding, own, "own") ||
      !add("ordinary", ordinary, own, "own")) {
    return false;
  }
  if (!baseline_launcher.empty() &&
      (!add("colliding", colliding, baseline_launcher, "baseline") ||
       !add("ordinary", ordinary, baseline_launcher, "baseline"))) {
    return false;
  }
  ClearRunfilesVariables();
  if (!RunRounds(&variants, rounds, 1)) return false;
  std::printf("== Flooded manifest: whole launches, %d interleaved rounds "
              "(+1 warm-up); keys that collide under the unseeded hash\n",
              rounds);
  PrintSpreadHeader("ms");
  for (const Variant& v : variants) PrintSpread(v.label, Summarize(v.samples));
  std::printf("\n");
  return true;
}

// ---- Binary size and imports ----

bool IsSystemDll(std::string name) {
  for (char& ch : name) {
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  static const char* const kSystem[] = {
      "kernel32.dll", "kernelbase.dll", "ntdll.dll",   "user32.dll",
      "advapi32.dll", "shell32.dll",    "ole32.dll",   "oleaut32.dll",
      "shlwapi.dll",  "msvcrt.dll",     "ucrtbase.dll"};
  for (const char* s : kSystem) {
    if (name == s) return true;
  }
  return name.compare(0, 11, "api-ms-win-") == 0;
}

// Reads a little-endian integer of the image; 0 past its end.
template <typename T>
T Read(const std::string& image, uint64_t offset) {
  T value = 0;
  if (offset + sizeof(T) <= image.size()) {
    std::memcpy(&value, image.data() + offset, sizeof(T));
  }
  return value;
}

struct Section {
  std::string name;
  uint32_t virtual_address, virtual_size, raw_offset, raw_size;
};

struct PeImage {
  std::vector<Section> sections;
  uint32_t import_rva = 0;
  bool pe32_plus = false;
};

bool ParsePe(const std::string& image, PeImage* pe) {
  if (Read<uint16_t>(image, 0) != IMAGE_DOS_SIGNATURE) return false;
  uint32_t nt = Read<uint32_t>(image, 0x3c);
  if (Read<uint32_t>(image, nt) != IMAGE_NT_SIGNATURE) return false;
  uint64_t file_header = nt + 4;
  uint16_t section_count = Read<uint16_t>(image, file_header + 2);
  uint16_t optional_size = Read<uint16_t>(image, file_header + 16);
  uint64_t optional = file_header + 20;
  uint16_t magic = Read<uint16_t>(image, optional);
  pe->pe32_plus = magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  // The data directories follow the fixed part of the optional header.
  uint64_t directories = optional + (pe->pe32_plus ? 112 : 96);
  pe->import_rva = Read<uint32_t>(
      image, directories + 8 * IMAGE_DIRECTORY_ENTRY_IMPORT);
  uint64_t table = optional + optional_size;
  for (uint16_t i = 0; i < section_count; ++i) {
    uint64_t s = table + 40ull * i;
    Section section;
    char name[9] = {};
    if (s + 8 <= image.size()) std::memcpy(name, image.data() + s, 8);
    section.name = name;
    section.virtual_size = Read<uint32_t>(image, s + 8);
    section.virtual_address = Read<uint32_t>(image, s + 12);
    section.raw_size = Read<uint32_t>(image, s + 16);
    section.raw_offset = Read<uint32_t>(image, s + 20);
    pe->sections.push_back(section);
  }
  return true;
}

uint64_t RvaToOffset(const PeImage& pe, uint32_t rva) {
  for (const Section& s : pe.sections) {
    if (rva >= s.virtual_address &&
        rva < s.virtual_address + std::max(s.virtual_size, s.raw_size)) {
      return static_cast<uint64_t>(s.raw_offset) + (rva - s.virtual_address);
    }
  }
  return UINT64_MAX;
}

std::string StringAt(const std::string& image, uint64_t offset) {
  if (offset >= image.size()) return std::string();
  return std::string(image.c_str() + offset,
                     strnlen(image.c_str() + offset, image.size() - offset));
}

struct Import {
  std::string dll;
  size_t functions = 0;
};

std::vector<Import> Imports(const std::string& image, const PeImage& pe) {
  std::vector<Import> imports;
  if (pe.import_rva == 0) return imports;
  uint64_t descriptor = RvaToOffset(pe, pe.import_rva);
  const size_t thunk_size = pe.pe32_plus ? 8 : 4;
  // An all-zero descriptor (no name) ends the table.
  for (; descriptor < image.size(); descriptor += 20) {
    uint32_t lookup = Read<uint32_t>(image, descriptor);
    uint32_t name = Read<uint32_t>(image, descriptor + 12);
    uint32_t address_table = Read<uint32_t>(image, descriptor + 16);
    if (name == 0) break;
    Import import;
    import.dll = StringAt(image, RvaToOffset(pe, name));
    uint64_t thunk = RvaToOffset(pe, lookup != 0 ? lookup : address_table);
    while (thunk < image.size() &&
           (pe.pe32_plus ? Read<uint64_t>(image, thunk)
                         : Read<uint32_t>(image, thunk)) != 0) {
      ++import.functions;
      thunk += thunk_size;
    }
    imports.push_back(import);
  }
  return imports;
}

// ---- Where the bytes come from: the linker map ----

struct Part {
  std::string name;
  uint64_t bytes = 0;
};

// The part that an input section counts to: the launcher's own code (the
// objects that link-time optimization made) by kind, the unwind tables of
// all code, and everything else by input file, as the map gives it without
// its directories: "libstdc++.a(string-inst.o)", "crt2u.o".
std::string PartName(const std::string& path, const std::string& section) {
  auto starts = [&section](const char* prefix) {
    return section.compare(0, std::strlen(prefix), prefix) == 0;
  };
  if (starts(".pdata") || starts(".xdata")) {
    return "unwind tables (.pdata, .xdata)";
  }
  // After link-time optimization the map names only the functions kept
  // apart (shared templates), not the local ones, so the code is one part.
  if (path.find(".ltrans") != std::string::npos) {
    if (starts(".text")) return "launcher code: code";
    if (starts(".rdata")) return "launcher code: read-only data";
    return "launcher code: other";
  }
  const size_t paren = path.find('(');
  const size_t slash =
      path.find_last_of("/\\", paren == std::string::npos ? path.size() : paren);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Sums the sizes of the input sections in a GNU ld map (-Map) by input file,
// for the sections that take room in the image file.
std::vector<Part> MapParts(const std::string& map) {
  std::vector<Part> parts;
  auto add = [&](const std::string& file, const char* section,
                 uint64_t bytes) {
    const std::string name = PartName(file, section);
    for (Part& p : parts) {
      if (p.name == name) {
        p.bytes += bytes;
        return;
      }
    }
    parts.push_back({name, bytes});
  };
  bool counted = false;     // in an output section that takes file room
  bool in_layout = false;   // past the archive and discard lists
  bool pending = false;     // a long input-section name stood alone
  std::string pending_name;
  size_t begin = 0;
  while (begin < map.size()) {
    size_t end = map.find('\n', begin);
    if (end == std::string::npos) end = map.size();
    std::string line = map.substr(begin, end - begin);
    begin = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, 27, "Linker script and memory ma") == 0) {
      in_layout = true;
      continue;
    }
    if (!in_layout || line.empty()) continue;
    if (line[0] == '.') {  // an output section
      const std::string name = line.substr(0, line.find(' '));
      counted = name.compare(0, 6, ".debug") != 0 && name != ".bss";
      pending = false;
      continue;
    }
    if (!counted || line[0] != ' ') continue;
    // " .text$name 0xADDRESS 0xSIZE file", or the name alone and the rest
    // on the next line.
    char name[512] = {};
    unsigned long long address = 0, size = 0;
    char file[1024] = {};
    if (std::sscanf(line.c_str(), " %511s 0x%llx 0x%llx %1023[^\n]", name,
                    &address, &size, file) == 4 &&
        name[0] == '.') {
      if (size != 0) add(file, name, size);
      pending = false;
    } else if (pending && std::sscanf(line.c_str(), " 0x%llx 0x%llx %1023[^\n]",
                                      &address, &size, file) == 3) {
      if (size != 0) add(file, pending_name.c_str(), size);
      pending = false;
    } else {
      pending = std::sscanf(line.c_str(), " %511s", name) == 1 &&
                name[0] == '.' && line.find(' ', 1) == std::string::npos;
      if (pending) pending_name = name;
    }
  }
  std::sort(parts.begin(), parts.end(),
            [](const Part& x, const Part& y) { return x.bytes > y.bytes; });
  return parts;
}

// The parts grouped by library: the C++ runtime, the C runtime and start-up
// code, the launcher's own code.
void PrintMapBreakdown(const std::vector<Part>& parts, uint64_t image_size) {
  struct Group {
    const char* label;
    const char* prefix;
    uint64_t bytes;
  } groups[] = {
      {"launcher code: code, with the library templates it uses",
       "launcher code: code", 0},
      {"launcher code: read-only data (texts, tables)",
       "launcher code: read-only", 0},
      {"launcher code: other", "launcher code", 0},
      {"unwind tables (.pdata, .xdata), all code", "unwind tables", 0},
      {"process entry (process_entry.cc)", "objects.a(process_entry", 0},
      {"C++ runtime: std::string", "libstdc++.a(string-inst",
       0},
      {"C++ runtime: std::wstring", "libstdc++.a(wstring-inst", 0},
      {"C++ runtime: exceptions (eh_*)", "libstdc++.a(eh_", 0},
      {"C++ runtime: the rest", "libstdc++.a(", 0},
      {"unwinder and thread support (libgcc)", "libgcc", 0},
      {"C start-up and runtime (mingw, msvcrt)", "libm", 0},
      {"C start-up objects (crt*.o)", "crt", 0},
      {"resources (application manifest)", "objects.a(launcher.rc", 0},
      {"resources (version)", "objects.a(launcher_version.rc", 0},
      {"imports (DLL tables)", "lib", 0},
  };
  uint64_t other = 0, total = 0;
  for (const Part& p : parts) {
    total += p.bytes;
    bool placed = false;
    for (Group& g : groups) {
      if (p.name.compare(0, std::strlen(g.prefix), g.prefix) == 0) {
        g.bytes += p.bytes;
        placed = true;
        break;
      }
    }
    if (!placed) other += p.bytes;
  }
  std::printf("  parts (bytes of input sections, from the linker map):\n");
  for (const Group& g : groups) {
    if (g.bytes != 0) {
      std::printf("    %-50s %8.1f KiB\n", g.label, g.bytes / 1024.0);
    }
  }
  if (other != 0) {
    std::printf("    %-50s %8.1f KiB\n", "other", other / 1024.0);
  }
  std::printf("    %-50s %8.1f KiB\n", "headers, alignment and padding",
              (static_cast<double>(image_size) - static_cast<double>(total)) /
                  1024.0);
  std::printf("  largest input files:\n");
  for (size_t i = 0; i < parts.size() && i < 12; ++i) {
    std::printf("    %-50s %8.1f KiB\n", parts[i].name.c_str(),
                parts[i].bytes / 1024.0);
  }
}

// The size budget of launcher.exe, and the stretch budget, in KiB.
constexpr double kBudgetKib = 128;
constexpr double kStretchBudgetKib = 100;

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

bool ReadPeImage(const std::wstring& path, std::string* image, PeImage* pe) {
  if (!testing::ReadFileBytes(path, image)) {
    return Failed("cannot read " + ToUtf8(path));
  }
  return ParsePe(*image, pe) || Failed(ToUtf8(path) + " is no PE image");
}

// A launcher.exe of another build (another compiler or target), whose size
// is shown beside the one measured here.
struct OtherBuild {
  std::string name;
  std::wstring path;
};

// A bar of the size panel: one value, so no spread, under the budget.
Bar SizeBar(const std::string& name, size_t bytes) {
  const double kib = static_cast<double>(bytes) / 1024.0;
  return {name, {kib, kib, kib, kib, kib}, kBudgetKib};
}

bool BenchSize(const std::wstring& map_path,
               const std::vector<OtherBuild>& other_builds,
               std::vector<ChartGroup>* chart) {
  const std::wstring path = TestBinary(L"launcher.exe");
  std::string image;
  PeImage pe;
  if (!ReadPeImage(path, &image, &pe)) return false;

  const double kib = static_cast<double>(image.size()) / 1024.0;
  std::printf("== Binary size: %s\n", ToUtf8(path).c_str());
  std::printf("  %-44s %9zu bytes = %.1f KiB\n", "launcher.exe", image.size(),
              kib);
  std::printf("  %-44s %9.1f   goal <= %.0f KiB: %s\n",
              "KiB against the budget", kib, kBudgetKib,
              Verdict(kib <= kBudgetKib));
  std::printf("  %-44s %9.1f   goal <= %.0f KiB: %s\n",
              "KiB against the stretch budget", kib, kStretchBudgetKib,
              Verdict(kib <= kStretchBudgetKib));
  std::printf("  sections (bytes in the file):");
  for (const Section& s : pe.sections) {
    std::printf(" %s %u", s.name.c_str(), s.raw_size);
  }
  std::printf("\n");
  bool only_system = true;
  std::printf("  imports:\n");
  for (const Import& import : Imports(image, pe)) {
    bool system = IsSystemDll(import.dll);
    only_system = only_system && system;
    std::printf("    %-24s %4zu functions  %s\n", import.dll.c_str(),
                import.functions, system ? "system DLL" : "NOT A SYSTEM DLL");
  }
  std::printf("  %-44s %s\n", "statically linked (system DLLs only):",
              only_system ? "yes" : "NO");
  if (!map_path.empty()) {
    std::string map;
    if (!testing::ReadFileBytes(map_path, &map)) {
      return Failed("cannot read " + ToUtf8(map_path));
    }
    PrintMapBreakdown(MapParts(map), image.size());
  }

  ChartGroup group{"launcher.exe by build", "KiB",
                   {SizeBar("x64, GCC (release: the one that ships)",
                            image.size())}};
  if (!other_builds.empty()) {
    std::printf("  launcher.exe of other builds:\n");
  }
  for (const OtherBuild& build : other_builds) {
    std::string other_image;
    PeImage other_pe;
    if (!ReadPeImage(build.path, &other_image, &other_pe)) return false;
    bool other_only_system = true;
    for (const Import& import : Imports(other_image, other_pe)) {
      other_only_system = other_only_system && IsSystemDll(import.dll);
    }
    const double other_kib = static_cast<double>(other_image.size()) / 1024.0;
    std::printf("    %s: %s\n", build.name.c_str(), ToUtf8(build.path).c_str());
    std::printf("      %9zu bytes = %.1f KiB, %.2f times the above; goal <= "
                "%.0f KiB: %s; system DLLs only: %s\n",
                other_image.size(), other_kib,
                static_cast<double>(other_image.size()) /
                    static_cast<double>(image.size()),
                kBudgetKib, Verdict(other_kib <= kBudgetKib),
                other_only_system ? "yes" : "NO");
    group.bars.push_back(SizeBar(build.name, other_image.size()));
  }
  chart->push_back(group);
  std::printf("\n");
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: launcher_bench [--only=launch|manifest|size] "
               "[--runs=N] [--manifest-runs=N] [--baseline-launcher=EXE] "
               "[--map=LINKER_MAP] [--size-of=NAME=EXE]... [--chart=SVG]\n");
  return 2;
}

}  // namespace
}  // namespace bench
}  // namespace kelvo

int WideMain(int argc, wchar_t* argv[]) {
  using namespace kelvo::bench;
  std::wstring only, baseline, map, chart_path;
  std::vector<OtherBuild> other_builds;
  long runs = 30, manifest_runs = 10;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    auto value = [&](const wchar_t* prefix) -> const wchar_t* {
      size_t n = std::wcslen(prefix);
      return arg.compare(0, n, prefix) == 0 ? arg.c_str() + n : nullptr;
    };
    if (const wchar_t* v = value(L"--only=")) {
      only = v;
    } else if (const wchar_t* v = value(L"--runs=")) {
      runs = std::max(1L, std::wcstol(v, nullptr, 10));
    } else if (const wchar_t* v = value(L"--manifest-runs=")) {
      manifest_runs = std::max(1L, std::wcstol(v, nullptr, 10));
    } else if (const wchar_t* v = value(L"--baseline-launcher=")) {
      baseline = v;
    } else if (const wchar_t* v = value(L"--map=")) {
      map = v;
    } else if (const wchar_t* v = value(L"--size-of=")) {
      const wchar_t* equals = std::wcschr(v, L'=');
      if (equals == nullptr || equals == v || equals[1] == L'\0') {
        return Usage();
      }
      other_builds.push_back(
          {ToUtf8(std::wstring(v, equals)), std::wstring(equals + 1)});
    } else if (const wchar_t* v = value(L"--chart=")) {
      chart_path = v;
    } else {
      return Usage();
    }
  }
  auto wanted = [&](const wchar_t* section) {
    return only.empty() || only == section;
  };
  // The size is printed first and drawn last, below the timings.
  std::vector<ChartGroup> chart, size_chart;
  bool ok = true;
  if (ok && wanted(L"size")) ok = BenchSize(map, other_builds, &size_chart);
  if (ok && wanted(L"launch")) {
    ok = BenchLaunch(static_cast<int>(runs), baseline, &chart);
  }
  if (ok && wanted(L"manifest")) {
    ok = BenchManifest(static_cast<int>(manifest_runs), baseline, &chart) &&
         BenchManifestFlood(static_cast<int>(manifest_runs), baseline);
  }
  chart.insert(chart.end(), size_chart.begin(), size_chart.end());
  if (ok && !chart_path.empty() && !chart.empty()) {
    ok = Write(chart_path, ChartSvg(ChartTitle(), chart));
    if (ok) std::printf("chart: %s\n", ToUtf8(chart_path).c_str());
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}
