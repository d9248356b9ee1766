// METERBAR: the progress box of long work (a modeless dialog with a label
// and a meter), shown before the routine returns.
#pragma once

#include <functional>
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

// Called with the box each time one is shown, given a text or moved on
// (tests and the layout check look at it while it is up); empty: none.
void setMeterBarWatch(std::function<void(const MeterBar&)> watch);

// Installs this box as the progress box of the code without windows
// (meterOn / meterTo / meterOff of rt/prompt.h): one box at a time.
void installMeterBar();

}  // namespace ctb::core
