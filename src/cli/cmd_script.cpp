// quill script / quill expand: a script's model, and macros as the installer
// resolves them on a host machine.
#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "base/stream.h"
#include "cli_common.h"
#include "script/system_macros.h"

namespace quill::cli {

namespace {

using nlohmann::ordered_json;

ordered_json FileJson(const TKPInstallFileRecord& r) {
  return {{"Key", ToUtf8(r.Key)},
          {"Folder", ToUtf8(r.Folder)},
          {"StoredName", ToUtf8(r.StoredName)},
          {"TargetName", ToUtf8(r.TargetName)},
          {"StoredSize", r.StoredSize},
          {"FileSize", r.FileSize},
          {"StoredMD5", ToUtf8(r.StoredMD5)},
          {"FileMD5", ToUtf8(r.FileMD5)},
          {"ReservedText", ToUtf8(r.ReservedText)},
          {"ReservedFlag", r.ReservedFlag},
          {"Compressed", r.Compressed},
          {"Group", r.Group}};
}

ordered_json ShortCutJson(const TKPInstallShortCutRecord& r) {
  return {{"Key", ToUtf8(r.Key)},         {"Folder", ToUtf8(r.Folder)},
          {"LinkKind", r.LinkKind},       {"Target", ToUtf8(r.Target)},
          {"Caption", ToUtf8(r.Caption)}, {"ReservedFlag", r.ReservedFlag},
          {"Group", r.Group}};
}

ordered_json RegistryJson(const TKPRegistryRecord& r) {
  return {{"Key", ToUtf8(r.Key)},
          {"RootKey", ToUtf8(r.RootKey)},
          {"SubKey", ToUtf8(r.SubKey)},
          {"ValueName", ToUtf8(r.ValueName)},
          {"ValueKind", r.ValueKind},
          {"Data", ToUtf8(r.Data)}};
}

ordered_json ShellExecuteJson(const TKPShellExecuteRecord& r) {
  return {{"Key", ToUtf8(r.Key)},
          {"Command", ToUtf8(r.Command)},
          {"FileName", ToUtf8(r.FileName)},
          {"Parameters", ToUtf8(r.Parameters)},
          {"ReservedText", ToUtf8(r.ReservedText)},
          {"Wait", r.Wait},
          {"Phase", r.Phase}};
}

ordered_json ScriptJson(const TKPInstallerScriptFile& s) {
  ordered_json out;
  out["LegalText"] = ordered_json::array();
  for (const std::string& line : s.LegalLines()) out["LegalText"].push_back(ToUtf8(line));
  out["Paths"] = ordered_json::array();
  for (int i = 0; i < s.PathCount(); ++i) {
    const std::string& entry = s.PathEntry(i);
    std::string name = s.PathName(i);
    std::string value = entry.size() > name.size() ? entry.substr(name.size() + 1) : "";
    out["Paths"].push_back({{"name", ToUtf8(name)}, {"value", ToUtf8(value)}});
  }
  out["Files"] = ordered_json::array();
  for (int i = 0; i < s.FileCount(); ++i) out["Files"].push_back(FileJson(s.File(i)));
  out["ShortCuts"] = ordered_json::array();
  for (int i = 0; i < s.ShortCutCount(); ++i) out["ShortCuts"].push_back(ShortCutJson(s.ShortCut(i)));
  out["Registry"] = ordered_json::array();
  for (int i = 0; i < s.RegistryCount(); ++i) out["Registry"].push_back(RegistryJson(s.Registry(i)));
  out["ShellExecute"] = ordered_json::array();
  for (int i = 0; i < s.ShellExecuteCount(); ++i)
    out["ShellExecute"].push_back(ShellExecuteJson(s.ShellExecute(i)));
  return out;
}

// The same model as text: one section per list, one indented line per field.
void PrintScript(const ordered_json& model) {
  fmt::print("[LegalText]\n");
  for (const auto& line : model["LegalText"]) fmt::print("  {}\n", line.get<std::string>());
  fmt::print("[Paths]\n");
  for (const auto& entry : model["Paths"])
    fmt::print("  {} = {}\n", entry["name"].get<std::string>(), entry["value"].get<std::string>());
  for (const char* section : {"Files", "ShortCuts", "Registry", "ShellExecute"}) {
    fmt::print("[{}]\n", section);
    int index = 0;
    for (const auto& record : model[section]) {
      fmt::print("  #{} {}\n", index++, record["Key"].get<std::string>());
      for (const auto& [field, value] : record.items()) {
        if (field == "Key") continue;
        std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        fmt::print("    {}: {}\n", field, text);
      }
    }
  }
}

struct ScriptOptions {
  std::string file;
  bool gz = false;
  bool json = false;
  std::string save;
  TextEncoding encoding = TextEncoding::kAuto;
};

void RunScript(const ScriptOptions& o) {
  UseMachine("");
  TKPInstallerScriptFile script;
  // With --save, --gz names the form of the output; the input's form then
  // shows in its first bytes (no script text starts with the gzip magic).
  std::string bytes = ReadHostFile(o.file);
  bool input_gz = o.save.empty() ? o.gz : bytes.starts_with("\x1f\x8b");
  if (!input_gz) bytes = PersonTextToGbk(bytes, o.file, o.encoding);
  MemoryStream input(std::move(bytes));
  script.LoadFromStream(input, input_gz);
  if (!o.save.empty()) {
    MemoryStream out;
    script.SaveToStream(out, o.gz);
    WriteHostFile(o.save, out.Data());
    return;
  }
  ordered_json model = ScriptJson(script);
  if (o.json)
    fmt::print("{}\n", model.dump(2, ' ', false, ordered_json::error_handler_t::replace));
  else
    PrintScript(model);
}

struct ExpandOptions {
  std::string file;
  bool gz = false;
  std::string root = os::HasHostMachine() ? kDefaultMachineRoot : "";
  bool file_macro = false;
  std::vector<std::string> texts;
  TextEncoding encoding = TextEncoding::kAuto;
};

void RunExpand(const ExpandOptions& o) {
  UseMachine(o.root);
  TKPInstallerScriptFile script;
  LoadHostScript(script, o.file, o.gz, o.encoding);
  for (const std::string& text : o.texts) {
    std::string gbk = ToGbk(text);
    std::string result =
        o.file_macro ? script.ResolveFileMacro(gbk) : ExpandSystemMacros(script.ExpandPathMacros(gbk));
    fmt::print("{}\n", ToUtf8(result));
  }
}

}  // namespace

void AddScriptCommands(CLI::App& app) {
  auto script = std::make_shared<ScriptOptions>();
  CLI::App* cmd = app.add_subcommand("script", "Print an install script's model, or save it again");
  cmd->add_option("FILE", script->file, "the script: UTF-8 or GBK text, or with --gz one gzip member")->required();
  cmd->add_flag("--gz", script->gz,
                "the script is one gzip member; with --save: write one (the input's form is detected)");
  cmd->add_flag("--json", script->json, "print the model as one JSON object (UTF-8)");
  cmd->add_option("--save", script->save,
                  "write the loaded script to this file instead of printing it (the installer's form: GBK)");
  AddEncodingOption(cmd, script->encoding);
  cmd->callback([script] { RunScript(*script); });

  auto expand = std::make_shared<ExpandOptions>();
  cmd = app.add_subcommand("expand", "Expand macros of TEXTs as the installer would on the host machine");
  cmd->add_option("FILE", expand->file, "the script whose Paths and Files are used")->required();
  cmd->add_option("TEXT", expand->texts, "texts to expand (UTF-8)")->required();
  cmd->add_flag("--gz", expand->gz, "the script is one gzip member");
  AddRootOption(cmd, expand->root);
  cmd->add_flag("--file-macro", expand->file_macro, "resolve each TEXT as a file macro");
  AddEncodingOption(cmd, expand->encoding);
  cmd->callback([expand] { RunExpand(*expand); });
}

}  // namespace quill::cli
