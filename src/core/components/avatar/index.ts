export { avatarSrc, avatarInitial, avatarView, BUILTIN_AVATARS } from './avatar'
export type { AvatarView, BuiltinAvatar } from './avatar'
export { default as UserAvatar } from './UserAvatar.vue'
