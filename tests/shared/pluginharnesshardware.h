// SPDX-License-Identifier: GPL-3.0-or-later
// The hardware the platform core hands to plugins in the plugin tests: the core's own plugin
// timer manager and nothing else. The real HardwareManagerImplementation also starts the 433 MHz
// gateway search, UPnP, zeroconf, Bluetooth and MQTT, which this plugin does not use and which
// must not run in a test; every other resource is null.
//
// The timers never tick by themselves: nymead ticks them from its TimeManager, which only a full
// NymeaCore has. Tests fire a timer's timeout() instead, so that no test waits 2 s per poll.
#pragma once

#include <hardwaremanager.h>

namespace nymeaserver {
class PluginTimerManagerImplementation;
}

class PluginHarnessHardware : public HardwareManager
{
    Q_OBJECT
public:
    explicit PluginHarnessHardware(QObject *parent = nullptr);

    PluginTimerManager *pluginTimerManager() override;
    Radio433 *radio433() override { return nullptr; }
    NetworkAccessManager *networkManager() override { return nullptr; }
    UpnpDiscovery *upnpDiscovery() override { return nullptr; }
    PlatformZeroConfController *zeroConfController() override { return nullptr; }
    BluetoothLowEnergyManager *bluetoothLowEnergyManager() override { return nullptr; }
    MqttProvider *mqttProvider() override { return nullptr; }
    I2CManager *i2cManager() override { return nullptr; }
    ZigbeeHardwareResource *zigbeeResource() override { return nullptr; }
    ZWaveHardwareResource *zwaveResource() override { return nullptr; }
    ModbusRtuHardwareResource *modbusRtuResource() override { return nullptr; }
    NetworkDeviceDiscovery *networkDeviceDiscovery() override { return nullptr; }

private:
    nymeaserver::PluginTimerManagerImplementation *m_timers = nullptr;
};
