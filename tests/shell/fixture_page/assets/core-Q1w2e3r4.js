export const invoke = (c) => window.__VB_BRIDGE__.invoke(c);
