// Friends, notifications and co-op. Filled by the friends page's own work;
// the frame calls these on start-up, on events and on its refresh timer.
export async function refreshSocial() {}
export function renderFriends() {}
export function renderNotifications() {}
