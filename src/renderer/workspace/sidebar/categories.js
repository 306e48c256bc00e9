// The category manager and the category dialog (placeholders until the categories land).
export const renderCategoryManager = () => '';
export function bindCategoryManagerEvents({ signal } = {}) {}
export const renderCategoryEditDialog = () => '';
export function bindCategoryEditDialogEvents({ signal } = {}) {}
