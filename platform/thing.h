// SPDX-License-Identifier: GPL-3.0-or-later
// A thing: one instance of a thing class, with its params and the current values of its states.
// Things belong to the host; plugins keep plain pointers to them and learn of their end through
// IntegrationPlugin::thingRemoved().
#pragma once

#include "paramlist.h"
#include "state.h"
#include "thingclass.h"

#include <QDebug>
#include <QObject>
#include <QVector>

class Thing : public QObject
{
    Q_OBJECT
public:
    // Outcome of a platform operation; names and values are this platform's.
    enum ThingError {
        ThingErrorNoError = 0,
        ThingErrorPluginNotFound = 1,
        ThingErrorVendorNotFound = 2,
        ThingErrorThingNotFound = 3,
        ThingErrorThingClassNotFound = 4,
        ThingErrorActionTypeNotFound = 5,
        ThingErrorStateTypeNotFound = 6,
        ThingErrorEventTypeNotFound = 7,
        ThingErrorThingDescriptorNotFound = 8,
        ThingErrorMissingParameter = 9,
        ThingErrorInvalidParameter = 10,
        ThingErrorSetupFailed = 11,
        ThingErrorDuplicateUuid = 12,
        ThingErrorCreationMethodNotSupported = 13,
        ThingErrorSetupMethodNotSupported = 14,
        ThingErrorHardwareNotAvailable = 15,
        ThingErrorHardwareFailure = 16,
        ThingErrorAuthenticationFailure = 17,
        ThingErrorThingInUse = 18,
        ThingErrorTimeout = 19,
        ThingErrorUnsupportedFeature = 20,
    };
    Q_ENUM(ThingError)

    enum ThingSetupStatus {
        ThingSetupStatusNone,
        ThingSetupStatusInProgress,
        ThingSetupStatusComplete,
        ThingSetupStatusFailed,
    };
    Q_ENUM(ThingSetupStatus)

    explicit Thing(const ThingClass &thingClass, const ThingId &id = ThingId::createThingId(), QObject *parent = nullptr);

    ThingId id() const { return m_id; }
    ThingClassId thingClassId() const { return m_thingClass.id; }
    const ThingClass &thingClass() const { return m_thingClass; }
    PluginId pluginId() const { return m_thingClass.pluginId; }

    QString name() const { return m_name; }
    void setName(const QString &name);
    ThingId parentId() const { return m_parentId; }
    void setParentId(const ThingId &parentId) { m_parentId = parentId; }

    ParamList params() const { return m_params; }
    void setParams(const ParamList &params) { m_params = params; }
    QVariant paramValue(const ParamTypeId &paramTypeId) const;
    // By the param's name as the class declares it; an invalid QVariant for an unknown name.
    QVariant paramValue(const QString &paramName) const;
    void setParamValue(const ParamTypeId &paramTypeId, const QVariant &value);

    States states() const { return m_states; }
    bool hasState(const StateTypeId &stateTypeId) const;
    // A default-constructed State (null stateTypeId) for an unknown name or id.
    State state(const StateTypeId &stateTypeId) const;
    State state(const QString &stateName) const;
    QVariant stateValue(const StateTypeId &stateTypeId) const;
    QVariant stateValue(const QString &stateName) const;

    // Converts the value to the state's declared type; stateValueChanged() only for a real change.
    // A value that does not convert is refused with a warning.
    void setStateValue(const StateTypeId &stateTypeId, const QVariant &value);
    void setStateValue(const QString &stateName, const QVariant &value);
    void setStateMinValue(const QString &stateName, const QVariant &minValue);
    void setStateMaxValue(const QString &stateName, const QVariant &maxValue);
    void setStateMinValue(const StateTypeId &stateTypeId, const QVariant &minValue);
    void setStateMaxValue(const StateTypeId &stateTypeId, const QVariant &maxValue);

    ThingSetupStatus setupStatus() const { return m_setupStatus; }
    ThingError setupError() const { return m_setupError; }
    QString setupDisplayMessage() const { return m_setupDisplayMessage; }
    void setSetupStatus(ThingSetupStatus status, ThingError error = ThingErrorNoError, const QString &displayMessage = QString());

signals:
    void stateValueChanged(const StateTypeId &stateTypeId, const QVariant &value);
    void stateLimitsChanged(const StateTypeId &stateTypeId, const QVariant &minValue, const QVariant &maxValue);
    void nameChanged();
    void setupStatusChanged();

private:
    // Plugins address states by name on every write: a scan over these compact keys (size,
    // first and last character) finds the one name to compare in full, without hashing.
    struct StateKey {
        int size = 0;
        ushort first = 0;
        ushort last = 0;
    };
    static StateKey stateKey(const QString &name);
    int stateIndex(const QString &stateName) const;
    void writeState(int index, const QVariant &value);
    void writeLimit(int index, const QVariant &value, bool maximum);

    ThingClass m_thingClass;
    QVector<StateKey> m_stateKeys;  // one per state type, in their order
    ThingId m_id;
    QString m_name;
    ThingId m_parentId;
    ParamList m_params;
    States m_states;
    ThingSetupStatus m_setupStatus = ThingSetupStatusNone;
    ThingError m_setupError = ThingErrorNoError;
    QString m_setupDisplayMessage;
};

QDebug operator<<(QDebug debug, const Thing *thing);
