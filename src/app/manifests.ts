// Every subsystem's manifest; the application is what they bring together.
import { coreManifest } from '@/core/shell/manifest'
import { adminManifest } from '@/admin/manifest'
import { catalogueManifest } from '@/catalogue/manifest'
import { channelsManifest } from '@/channels/manifest'
import { inventoryManifest } from '@/inventory/manifest'
import { signinManifest } from '@/signin/manifest'
import { tasksManifest } from '@/tasks/manifest'
import { operatorManifest } from '@/operator/manifest'
import { reportsManifest } from '@/reports/manifest'

export const MANIFESTS = [coreManifest, signinManifest, inventoryManifest, catalogueManifest, channelsManifest, tasksManifest, adminManifest, operatorManifest, reportsManifest]
