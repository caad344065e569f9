// What sign-in offers other subsystems: the one program-wide copy of the public platform profile.
export { usePlatformProfileStore, profileContacts, normaliseProfile } from './profile'
