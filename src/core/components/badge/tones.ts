export type StatusTone = 'primary' | 'success' | 'info' | 'warning' | 'danger'
