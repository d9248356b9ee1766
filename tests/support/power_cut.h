// A file server that loses power while the stations keep running: the
// fixture of the tests that cut it.  Every write goes through the table
// engine's one write routine (records too), so that the drop-unsynced layer
// (dbf::keepUnsynced, dbf::powerCut) sees it; the layer, the network mode
// and the machine's boot id come back when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tables/intent.h"
#include "dbf/engine.h"
#include "dbf/fileio.h"
#include "dbf/netfs.h"

namespace ctb::testing {

template <class Param>
class ServerPowerCut : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override { dbf::setNetworkMode(dbf::NetworkMode::On); }
    // The power goes (every write not synced is lost), the station starts
    // again (after a reboot: a new boot id) and opens the company in `folder`.
    static tables::RecoveryReport cutAndStartAgain(const std::filesystem::path& folder, bool reboot) {
        dbf::closeAll();
        dbf::powerCut();
        dbf::keepUnsynced(false);
        tables::leaveCompany();
        if (reboot) tables::setBootIdForTests("after-the-power-cut");
        return tables::recoverCompany(folder);
    }
    void TearDown() override {
        dbf::keepUnsynced(false);
        dbf::setNetworkMode(before_);
        tables::setBootIdForTests(boot_);
    }
    dbf::NetworkMode before_ = dbf::networkMode();
    std::string boot_ = [] {
        std::ifstream in("/proc/sys/kernel/random/boot_id");
        std::string s;
        std::getline(in, s);
        return s;
    }();
};

}  // namespace ctb::testing
