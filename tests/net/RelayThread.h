#pragma once
// The lossy relay, pumping datagrams in a thread of its own until the test ends.
#include "relay/UdpRelay.h"

#include <atomic>
#include <cstdint>
#include <thread>

class RelayThread
{
  public:
    RelayThread(std::uint16_t hostPort, net::LinkFaults faults) : relay_(0, hostPort, faults)
    {
        thread_ = std::thread([this] {
            while (!stop_)
                relay_.Pump(5);
        });
    }
    ~RelayThread()
    {
        stop_ = true;
        thread_.join();
    }
    bool Valid() const { return relay_.Valid(); }
    std::uint16_t Port() const { return relay_.Port(); }

  private:
    net::UdpRelay relay_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
