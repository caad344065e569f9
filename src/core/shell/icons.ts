// Icons of the menu entries, by entry id (scope prefix dropped) or hub.
import {
  Avatar,
  Connection,
  DataLine,
  Document,
  Finished,
  Grid,
  HomeFilled,
  List,
  OfficeBuilding,
  Present,
  PriceTag,
  Setting,
  Shop,
  Star,
  Tickets,
  User,
  UserFilled,
} from '@element-plus/icons-vue'
import type { Component } from 'vue'

const BY_KEY: Record<string, Component> = {
  workbench: HomeFilled,
  accounts: Tickets,
  tasks: List,
  'auto-pricing': PriceTag,
  'channel-accounts': Shop,
  selection: Star,
  'statistics-report': DataLine,
  tenants: OfficeBuilding,
  'platform-accounts': UserFilled,
  'tenant-tasks': Finished,
  'tenant-entitlements': Present,
  'game-catalog': Grid,
  platforms: Connection,
  'ops-group': Document,
  'hub:organization': Avatar,
  'hub:system': Setting,
  'hub:personal': User,
}

export function menuIcon(id: string): Component {
  const key = id.startsWith('hub:') ? id : id.slice(id.indexOf('.') + 1)
  return BY_KEY[key] ?? Document
}
