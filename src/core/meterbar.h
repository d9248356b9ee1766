// METERBAR: the progress box of long work (a modeless dialog with a label
// and a meter), shown before the routine returns.
#pragma once

#include <memory>
#include <string>

namespace ctb::core {

class TDialog;
class TMeter;
class TSay;

struct MeterBar {
    std::shared_ptr<TDialog> oDialog;
    std::shared_ptr<TMeter> oMeter;
    std::shared_ptr<TSay> oSay;
    void SetText(const std::string& text);
    void Set(int value);
    void End();   // closes the box
};

MeterBar METERBAR(const std::string& title = "", const std::string& text = "");

// Installs this box as the progress box of the code without windows
// (meterOn / meterTo / meterOff of rt/prompt.h): one box at a time.
void installMeterBar();

}  // namespace ctb::core
