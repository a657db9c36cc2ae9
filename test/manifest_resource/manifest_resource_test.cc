// Reads the application manifest back out of the built launcher.exe, the way
// the system loader finds it (resource 1 of type RT_MANIFEST), and checks the
// settings that the launcher relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace testing {
namespace {

// A module mapped as a data file; unmapped when the owner goes.
struct ModuleTraits {
  using Handle = HMODULE;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { FreeLibrary(h); }
};
using AutoModule = trune_util::ScopedHandle<ModuleTraits>;

// The bytes of RT_MANIFEST resource 1 of `binary`; false with `*error` set
// when the file or the resource cannot be read.
bool ReadManifestResource(const std::wstring& binary, std::string* xml,
                          std::string* error) {
  AutoModule module(LoadLibraryExW(
      binary.c_str(), nullptr,
      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (module.Get() == nullptr) {
    *error = "LoadLibraryExW failed, error " + std::to_string(GetLastError());
    return false;
  }
  HRSRC info = FindResourceW(module.Get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
  if (info == nullptr) {
    *error = "no RT_MANIFEST resource 1, error " +
             std::to_string(GetLastError());
    return false;
  }
  DWORD size = SizeofResource(module.Get(), info);
  HGLOBAL loaded = LoadResource(module.Get(), info);
  const char* bytes = loaded == nullptr
                          ? nullptr
                          : static_cast<const char*>(LockResource(loaded));
  if (bytes == nullptr || size == 0) {
    *error = "the manifest resource is empty or cannot be loaded";
    return false;
  }
  xml->assign(bytes, size);
  return true;
}

// One element of the manifest: its name, its attributes, and the text right
// after its start tag (empty for an element that closes itself).
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
};

// The elements in document order. Enough XML for a manifest: declarations,
// comments and end tags are skipped, attribute values are taken verbatim.
std::vector<Element> ParseElements(const std::string& xml) {
  std::vector<Element> elements;
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  size_t pos = 0;
  while ((pos = xml.find('<', pos)) != std::string::npos) {
    if (xml.compare(pos, 4, "<!--") == 0) {
      size_t end = xml.find("-->", pos);
      pos = end == std::string::npos ? xml.size() : end + 3;
      continue;
    }
    size_t close = xml.find('>', pos);
    if (close == std::string::npos) break;
    if (xml[pos + 1] == '?' || xml[pos + 1] == '/' || xml[pos + 1] == '!') {
      pos = close + 1;
      continue;
    }
    Element element;
    size_t p = pos + 1;
    while (p < close && !is_space(xml[p]) && xml[p] != '/') {
      element.name += xml[p++];
    }
    for (;;) {
      while (p < close && is_space(xml[p])) ++p;
      size_t eq = xml.find('=', p);
      if (p >= close || xml[p] == '/' || eq > close) break;
      std::string key = xml.substr(p, eq - p);
      char quote = xml[eq + 1];
      size_t value_end = xml.find(quote, eq + 2);
      if (value_end == std::string::npos || value_end > close) break;
      element.attributes[key] = xml.substr(eq + 2, value_end - eq - 2);
      p = value_end + 1;
    }
    if (xml[close - 1] != '/') {
      size_t next = xml.find('<', close);
      element.text = xml.substr(close + 1, next - close - 1);
    }
    elements.push_back(element);
    pos = close + 1;
  }
  return elements;
}

std::vector<Element> Named(const std::vector<Element>& elements,
                           const std::string& name) {
  std::vector<Element> found;
  std::copy_if(elements.begin(), elements.end(), std::back_inserter(found),
               [&](const Element& e) { return e.name == name; });
  return found;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

class ManifestResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(
        ReadManifestResource(TestBinary(L"launcher.exe"), &xml_, &error))
        << error;
    elements_ = ParseElements(xml_);
  }
  std::string xml_;
  std::vector<Element> elements_;
};

TEST_F(ManifestResourceTest, SystemAcceptsTheManifest) {
  // An activation context built from the resource is what the loader makes at
  // start; a manifest that the system rejects stops the program from starting.
  std::wstring binary = TestBinary(L"launcher.exe");
  ACTCTXW context = {};
  context.cbSize = sizeof(context);
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = binary.c_str();
  context.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE handle = CreateActCtxW(&context);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  ReleaseActCtx(handle);
  ASSERT_EQ(Named(elements_, "assembly").size(), 1u);
  EXPECT_EQ(Named(elements_, "assembly")[0].attributes["manifestVersion"],
            "1.0");
}

TEST_F(ManifestResourceTest, DeclaresLongPathAwareness) {
  std::vector<Element> found = Named(elements_, "longPathAware");
  ASSERT_EQ(found.size(), 1u) << xml_;
  EXPECT_EQ(found[0].attributes["xmlns"],
            "http://schemas.microsoft.com/SMI/2016/WindowsSettings");
  EXPECT_EQ(found[0].text, "true");
}

TEST_F(ManifestResourceTest, SupportsWindows7Through11) {
  struct Row {
    const char* system;
    const char* id;
  };
  const Row rows[] = {
      {"Windows 7", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"},
      {"Windows 8", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"},
      {"Windows 8.1", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"},
      {"Windows 10 and 11", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"},
  };
  std::vector<std::string> declared;
  for (Element e : Named(elements_, "supportedOS")) {
    declared.push_back(Lower(e.attributes["Id"]));
  }
  EXPECT_EQ(declared.size(), 4u);
  for (const Row& row : rows) {
    EXPECT_NE(std::find(declared.begin(), declared.end(), row.id),
              declared.end())
        << row.system;
  }
}

TEST_F(ManifestResourceTest, RunsAsInvokerInTheAnsiCodePage) {
  std::vector<Element> level = Named(elements_, "requestedExecutionLevel");
  ASSERT_EQ(level.size(), 1u);
  EXPECT_EQ(level[0].attributes["level"], "asInvoker");
  EXPECT_EQ(level[0].attributes["uiAccess"], "false");
  // A UTF-8 active code page would change what the children inherit.
  EXPECT_TRUE(Named(elements_, "activeCodePage").empty());
}

}  // namespace
}  // namespace testing
}  // namespace kelvo
