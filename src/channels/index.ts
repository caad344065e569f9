// What the channels subsystem offers others beyond its api.ts and types.ts.
export { dayRange, formatTime } from './logs/format'
