export function noAccessTexts(operatorWorkspace: boolean): { title: string; text: string } {
  return operatorWorkspace
    ? { title: '暂无平台功能权限', text: '当前平台账号尚未获得菜单权限，请联系超级管理员分配平台角色' }
    : { title: '暂无功能访问权限', text: '当前账号尚未获得页面查看权限，请联系所属租户的管理员分配角色' }
}
