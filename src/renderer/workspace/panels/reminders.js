// The reminders panel (placeholder until it lands).
export const renderRemindersPanel = () => '';
export function bindRemindersEvents({ signal } = {}) {}
