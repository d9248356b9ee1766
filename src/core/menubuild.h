// The menu builder: MENUBEGIN opens a menu (the outermost one, or the
// submenu of the item added last), MENUADDITEM adds an item to the menu
// open now (an empty prompt makes a separator), MENUEND closes the menu
// open now and answers it.  Menus nest as the calls do:
//
//   MENUBEGIN();
//     MENUADDITEM("&Archivi");
//     MENUBEGIN();
//       MENUADDITEM("&Clienti", "", act);
//     MENUEND();
//   auto bar = MENUEND();
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/menu.h"

namespace ctb::core {

std::shared_ptr<TMenu> MENUBEGIN(bool popup = false, TWindow* wnd = nullptr, bool l2007 = false, bool l2010 = false);
std::shared_ptr<TMenuItem> MENUADDITEM(const std::string& prompt = "", const std::string& msg = "",
                                       bool checked = false, bool active = true,
                                       std::function<Value(TMenuItem&)> action = {}, const std::string& bitmap = "",
                                       std::function<Value()> when = {}, int accelFlags = 0, int accelKey = 0,
                                       bool help = false, bool lBreak = false);
std::shared_ptr<TMenu> MENUEND();

}  // namespace ctb::core
