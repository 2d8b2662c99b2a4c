// An application with a part of the shell's menus and status definitions,
// recording every command that reaches it.
#pragma once

#include <vector>

#include "platform/screen/keys.h"
#include "platform/ui/application.h"

namespace uitest {

// Pairs with ScriptedApp, which builds a new instance for each test, so recorded commands never
// carry over from one test to the next.
class ShellLikeApp : public ui::Application {
  public:
    // In each item the key code and the key's label are separate arguments, so a changed shortcut
    // needs both edited. Select/Unselect focused passes key 0 and only displays Space Bar.
    std::unique_ptr<ui::MenuBar> initMenuBar(const ui::Rect& r) override {
        using ui::menuItem;
        using ui::subMenu;
        return std::make_unique<ui::MenuBar>(
            r,
            std::vector<ui::MenuItem>{
                subMenu("~F~ile", 100,
                        {menuItem("~A~dd to archive", 100, keys::kF2, 102, "F2"),
                         menuItem("~F~reshen in archive", 103, keys::kF3, 105, "F3"),
                         menuItem("~U~pdate in arcive", 104, keys::kF4, 106, "  F4"),
                         menuItem("C~o~py", 132, 0x6B00, 132, "Alt+F4"),
                         menuItem("~V~iew", 149, 0x5A00, 148, "Shift+F7"),
                         menuItem("Do~w~n dir...", 134, keys::kGreyPlus, 135, "+"),
                         menuItem("U~p~ dir...", 135, keys::kGreyMinus, 136, "-")}),
                subMenu("~A~rchive", 101,
                        {menuItem("~E~xtract File(s)", 107, keys::kF6, 110, "F6"),
                         menuItem("~D~elete in Archive", 106, 0x6200, 109, "Ctrl+F5")}),
                subMenu("~S~elect", 123,
                        {menuItem("Select/Unselect focused", 138, 0, 137, "Space Bar"),
                         menuItem("Select focused & go next", 147, keys::kEnter, 146, "Enter"),
                         menuItem("T~o~day", 153, 0x5700, 153, "Shift+F4")}),
                subMenu("~O~ptions", 0,
                        {menuItem("~P~references", 125, 0, 125), menuItem("S~a~ve", 151, 0, 151)}),
            });
    }
    // The first two numbers of a definition are the lowest and highest help context it serves.
    // Contexts 100, 102 and 125 are also given in initMenuBar, to the File menu, Add to archive
    // and Preferences, so renumbering one there means renumbering it here. Their entries have key
    // 0 and command 0 because they are plain hint text.
    std::unique_ptr<ui::StatusLine> initStatusLine(const ui::Rect& r) override {
        using D = ui::StatusDef;
        std::vector<D> defs{
            D{0,
              0,
              {{"~F1~ Help", keys::kF1, 136},
               {"~Alt+X~ Exit", keys::kAltX, 116},
               {"~F10~ Main menu", keys::kF10, ui::kCmMenu},
               {"~Ins~ View Archive ", keys::kIns, 111},
               {"~Shift+Ins~ Close Archive", keys::kShiftIns, 112}}},
            D{138, 138, {{"~Esc~ to Close", keys::kEsc, 139}}},
            D{150,
              150,
              {{"~Esc~ to Close", keys::kEsc, 139}, {"~F2~ Save", keys::kF2, ui::kCmSave}}},
            D{100, 100, {{"Procceses Selected files in directory", 0, 0}}},
            D{102, 102, {{"Add Selected disk files to archive ", 0, 0}}},
            D{125, 125, {{"Set compession method, type of files etc.", 0, 0}}},
        };
        return std::make_unique<ui::StatusLine>(r, defs);
    }
    // The base class goes first, so a command it consumes is not recorded. What is still a command
    // in ev afterwards is logged, then cleared so that no later handler acts on it.
    void handleEvent(ui::Event& ev) override {
        ui::Application::handleEvent(ev);
        if (ev.what == ui::kEvCommand) {
            commands.push_back(ev.command);
            clearEvent(ev);
        }
    }
    // Command numbers in order of arrival, repeats included; Add to archive chosen twice would
    // leave 100, 100.
    std::vector<std::uint16_t> commands;
};

}  // namespace uitest
