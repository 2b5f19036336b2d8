// SPDX-License-Identifier: GPL-3.0-or-later
#include "thing.h"

#include "platformlogging.h"
#include "valueconversion.h"

// Keeps one thing's params, name, setup status and state values, and turns state writes into typed
// signals for real changes. The constructor builds one State and one name key per state type, in
// the class's order, so a single index serves the state types, the states and the keys; that order
// must never diverge. Names resolve to the index through stateIndex(), ids through
// ThingClass::stateTypeIndex(), and every write then ends in writeState() or writeLimit(). Both
// store before they emit, so a directly connected slot that reads the thing back sees the new
// value.
Thing::Thing(const ThingClass &thingClass, const ThingId &id, QObject *parent)
    : QObject(parent), m_thingClass(thingClass), m_id(id)
{
    m_states.reserve(thingClass.stateTypes.count());
    for (const StateType &stateType : thingClass.stateTypes)
        m_states.append(State(stateType.id, m_id, stateType.defaultValue, stateType.minValue, stateType.maxValue));
    m_stateKeys.reserve(thingClass.stateTypes.count());
    for (const StateType &stateType : thingClass.stateTypes)
        m_stateKeys.append(stateKey(stateType.name));
}

void Thing::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

QVariant Thing::paramValue(const ParamTypeId &paramTypeId) const
{
    return m_params.paramValue(paramTypeId);
}

// Maps the name to its id through the class, then reads the param by id, so only a param that the
// class declares can be found by name.
QVariant Thing::paramValue(const QString &paramName) const
{
    const int index = m_thingClass.paramTypeIndex(paramName);
    if (index < 0)
        return QVariant();
    return m_params.paramValue(m_thingClass.paramTypes.at(index).id);
}

void Thing::setParamValue(const ParamTypeId &paramTypeId, const QVariant &value)
{
    m_params.setParamValue(paramTypeId, value);
}

bool Thing::hasState(const StateTypeId &stateTypeId) const
{
    return m_thingClass.stateTypeIndex(stateTypeId) >= 0;
}

// Gives "power" the key 5, 'p', 'r'. An empty name keeps the zeros of StateKey, because at(0)
// needs at least one character.
Thing::StateKey Thing::stateKey(const QString &name)
{
    StateKey key;
    key.size = name.size();
    if (key.size > 0) {
        key.first = name.at(0).unicode();
        key.last = name.at(key.size - 1).unicode();
    }
    return key;
}

int Thing::stateIndex(const QString &stateName) const
{
    // States are kept in the order of the class's state types; the first of a name wins, as in
    // ThingClass::stateTypeIndex().
    const StateKey key = stateKey(stateName);
    for (int i = 0; i < m_stateKeys.count(); ++i) {
        const StateKey &candidate = m_stateKeys.at(i);
        // The cheap fields come first and the full comparison last. Looking for "power", "tower"
        // already fails on its first character, while "poker" has the same key and is told apart
        // only by the name itself.
        if (candidate.size == key.size && candidate.first == key.first && candidate.last == key.last
                && m_thingClass.stateTypes.at(i).name == stateName)
            return i;
    }
    return -1;
}

State Thing::state(const StateTypeId &stateTypeId) const
{
    const int index = m_thingClass.stateTypeIndex(stateTypeId);
    return index < 0 ? State() : m_states.at(index);
}

State Thing::state(const QString &stateName) const
{
    const int index = stateIndex(stateName);
    return index < 0 ? State() : m_states.at(index);
}

QVariant Thing::stateValue(const StateTypeId &stateTypeId) const
{
    return state(stateTypeId).value();
}

// Reads the value straight from the stored State, without the copy of a whole State that going
// through state() would make.
QVariant Thing::stateValue(const QString &stateName) const
{
    const int index = stateIndex(stateName);
    return index < 0 ? QVariant() : m_states.at(index).value();
}

void Thing::setStateValue(const StateTypeId &stateTypeId, const QVariant &value)
{
    const int index = m_thingClass.stateTypeIndex(stateTypeId);
    if (index < 0) {
        qCWarning(dcPlatform) << "No state type" << stateTypeId.toString() << "in" << m_thingClass.name;
        return;
    }
    writeState(index, value);
}

void Thing::setStateValue(const QString &stateName, const QVariant &value)
{
    const int index = stateIndex(stateName);
    if (index < 0) {
        qCWarning(dcPlatform) << "No state" << stateName << "in" << m_thingClass.name;
        return;
    }
    writeState(index, value);
}

// Expects an index already checked by the caller. A text "21" written to a double state is stored
// as the number 21; writing 21.0 after that finds an equal value and emits nothing.
void Thing::writeState(int index, const QVariant &value)
{
    const StateType &stateType = m_thingClass.stateTypes.at(index);
    // A value of the declared type, as plugins mostly write, is taken as it is (the conversion
    // would only copy it twice).
    const bool declaredType = value.userType() == stateType.type;
    QVariant converted;
    // The conversion runs only for a foreign type. When it fails, the old value stays and no
    // signal goes out.
    if (!declaredType && !ValueConversion::convert(value, stateType.type, &converted)) {
        qCWarning(dcPlatform) << "Refusing value" << value << "for state" << stateType.name << "of" << this;
        return;
    }
    const QVariant &typed = declaredType ? value : converted;
    State &state = m_states[index];
    if (state.value() == typed)
        return;
    state.setValue(typed);
    emit stateValueChanged(stateType.id, typed);
}

// Sets one limit, the maximum or the minimum, for an index already checked by the caller. An
// invalid value skips the conversion and leaves typed invalid, which removes the limit.
void Thing::writeLimit(int index, const QVariant &value, bool maximum)
{
    const StateType &stateType = m_thingClass.stateTypes.at(index);
    QVariant typed;
    if (value.isValid() && !ValueConversion::convert(value, stateType.type, &typed)) {
        qCWarning(dcPlatform) << "Refusing limit" << value << "for state" << stateType.name << "of" << this;
        return;
    }
    State &state = m_states[index];
    if ((maximum ? state.maxValue() : state.minValue()) == typed)
        return;
    if (maximum)
        state.setMaxValue(typed);
    else
        state.setMinValue(typed);
    // The signal carries both limits though only one changed, so a receiver need not ask for the
    // other.
    emit stateLimitsChanged(stateType.id, state.minValue(), state.maxValue());
}

void Thing::setStateMinValue(const QString &stateName, const QVariant &minValue)
{
    const int index = stateIndex(stateName);
    if (index < 0) {
        qCWarning(dcPlatform) << "No state" << stateName << "in" << m_thingClass.name;
        return;
    }
    writeLimit(index, minValue, false);
}

void Thing::setStateMaxValue(const QString &stateName, const QVariant &maxValue)
{
    const int index = stateIndex(stateName);
    if (index < 0) {
        qCWarning(dcPlatform) << "No state" << stateName << "in" << m_thingClass.name;
        return;
    }
    writeLimit(index, maxValue, true);
}

// Unlike the overload by name, an unknown id is ignored here without a warning.
void Thing::setStateMinValue(const StateTypeId &stateTypeId, const QVariant &minValue)
{
    const int index = m_thingClass.stateTypeIndex(stateTypeId);
    if (index >= 0)
        writeLimit(index, minValue, false);
}

void Thing::setStateMaxValue(const StateTypeId &stateTypeId, const QVariant &maxValue)
{
    const int index = m_thingClass.stateTypeIndex(stateTypeId);
    if (index >= 0)
        writeLimit(index, maxValue, true);
}

// All three fields are set before the one signal, so a slot sees a matching set. The signal goes
// out even when nothing changed.
void Thing::setSetupStatus(ThingSetupStatus status, ThingError error, const QString &displayMessage)
{
    m_setupStatus = status;
    m_setupError = error;
    m_setupDisplayMessage = displayMessage;
    emit setupStatusChanged();
}

QDebug operator<<(QDebug debug, const Thing *thing)
{
    // Restores the caller's stream settings on return, which nospace() below would otherwise
    // change for the rest of the message.
    QDebugStateSaver saver(debug);
    if (!thing)
        return debug << "Thing(null)";
    debug.nospace() << "Thing(" << thing->name() << ", id: " << thing->id().toString(QUuid::WithoutBraces)
                    << ", class: " << thing->thingClass().name << ')';
    return debug;
}
