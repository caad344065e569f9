// What the task center brings: the page "/tasks" and the header's side sheet, which also keeps the
// menu badge of the running tasks.
import { defineAsyncComponent } from 'vue'
import { defineManifest } from '@/core/manifest'

export const tasksManifest = defineManifest({
  name: 'tasks',
  views: {
    tasks: { title: '任务中心', component: () => import('./center/TasksView.vue') },
  },
  slots: {
    tasks: defineAsyncComponent(() => import('./center/TaskSheet.vue')),
  },
})
