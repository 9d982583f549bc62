<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>SelectUI</name>
    <message>
        <source>R5</source>
        <translation>R5</translation>
    </message>
    <message>
        <source>R5Vex</source>
        <translation>R5Vex</translation>
    </message>
    <message>
        <source>J9</source>
        <translation>J9</translation>
    </message>
    <message>
        <source>J9Vex</source>
        <translation>J9Vex</translation>
    </message>
    <message>
        <source>M7</source>
        <translation>M7</translation>
    </message>
    <message>
        <source>M7L</source>
        <translation>M7L</translation>
    </message>
    <message>
        <source>K3</source>
        <translation>K3</translation>
    </message>
    <message>
        <source>掉电保护</source>
        <translation>Power-off protection</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>英文</source>
        <translation>English</translation>
    </message>
    <message>
        <source>浅蓝色</source>
        <translation>lightblue</translation>
    </message>
    <message>
        <source>深黑</source>
        <translation>darkblack</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>lightblue</source>
        <translation>lightblue</translation>
    </message>
    <message>
        <source>darkblack</source>
        <translation>darkblack</translation>
    </message>
    <message>
        <source>连接雷达失败.</source>
        <translation>Failed to connect lidar.</translation>
    </message>
    <message>
        <source>是否继续?</source>
        <translation>Continue?</translation>
    </message>
    <message>
        <source>雷达设备连接出现意外错误.</source>
        <translation>Abnormal connection of lidar.</translation>
    </message>
    <message>
        <source>雷达设备连接错误.即将退出</source>
        <translation>Lidar is connection error.it is about to exit</translation>
    </message>
    <message>
        <source>是否重试</source>
        <translation>Retry?</translation>
    </message>
    <message>
        <source>当前雷达默认掉电保护功能是%1.是否确定%2?</source>
        <translation>The current lidar default power-off protection function is %1.is it OK to %2?</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>ON</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>OFF</translation>
    </message>
    <message>
        <source>     [待机] 型号: %1    固件版本: %2.%3.%4   硬件版本: %5   序列号: %6</source>
        <translation>     [Standby] Model: %1    Firmware version: %2.%3.%4   Hardware version: %5   Serial Number: %6</translation>
    </message>
    <message>
        <source>设置雷达掉电保护功能失败.</source>
        <translation>Failed to set the lidar's power-off protection.</translation>
    </message>
    <message>
        <source>当前雷达掉电保护功能是%1.</source>
        <translation>The lidar's power-off protection is %1.</translation>
    </message>
    <message>
        <source>无法读取雷达掉电保护功能的状态.</source>
        <translation>The state of the lidar's power-off protection cannot be read.</translation>
    </message>
</context>
</TS>
